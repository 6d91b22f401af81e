/*
 * Writes a route plan out as GPX, CSV, PDF or JSON, and reads the JSON form back. writePlanFile
 * picks the writer by the file extension and stores the bytes through tools::writeFileAtomically.
 * planPdf and planPagePreview share paintDay, which lays out one day's heading, the picture drawn
 * by drawDayPicture and the stop list. readPlanJson rebuilds a RoutePlan from planJson's output,
 * renumbering nodes from the stops. It recomputes the matrix from great-circle distances rather
 * than reading it from the file.
 */
#include "route/RouteExport.h"

#include "route/TravelMatrix.h"
#include "tools/ExportFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace route
{

namespace
{

// One decimal with a decimal comma: 12.34 becomes '12,3'.
QString kmText(double km)
{
    return QString::number(km, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString durationText(int seconds)
{
    // Rounded to the nearest minute: 5399 s gives 90 minutes, shown as '1 h 30 min'.
    const int minutes = (seconds + 30) / 60;
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The point description: the name and address when present, then the arrival time.
QString stopDescription(const PlannedStop &p)
{
    QStringList parts;
    if (!p.stop.name.isEmpty())
        parts.append(p.stop.name);
    if (!p.stop.address.isEmpty())
        parts.append(p.stop.address);
    parts.append(QStringLiteral("przyjazd %1").arg(clockText(p.arrivalSec)));
    return parts.join(QStringLiteral(", "));
}

// Seven decimals of a degree place a point to about a centimetre.
void writePoint(QXmlStreamWriter &w, const QString &element, const GeoPoint &at,
                const QString &name, const QString &desc)
{
    w.writeStartElement(element);
    w.writeAttribute(QStringLiteral("lat"), QString::number(at.lat, 'f', 7));
    w.writeAttribute(QStringLiteral("lon"), QString::number(at.lon, 'f', 7));
    w.writeTextElement(QStringLiteral("name"), name);
    if (!desc.isEmpty())
        w.writeTextElement(QStringLiteral("desc"), desc);
    w.writeEndElement();
}

// Start and end are stored as lat, lon and their label; readPlanJson reads them back with its
// point lambda.
QJsonObject pointJson(const GeoPoint &p, const QString &label)
{
    return QJsonObject{{QStringLiteral("lat"), p.lat},
                       {QStringLiteral("lon"), p.lon},
                       {QStringLiteral("label"), label}};
}

} // namespace

PlanFormat planFormatOf(const QString &path)
{
    // Only the extension counts, compared without case, so 'Plan.PDF' is written as PDF.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("gpx"))
        return PlanFormat::Gpx;
    if (ext == QLatin1String("csv"))
        return PlanFormat::Csv;
    if (ext == QLatin1String("pdf"))
        return PlanFormat::Pdf;
    if (ext == QLatin1String("json"))
        return PlanFormat::Json;
    return PlanFormat::Unknown;
}

QString planSummary(const RoutePlan &plan)
{
    // The kilometres here use a decimal point, unlike kmText.
    return QStringLiteral("Przystanków: %1, Dni: %2, Kilometrów: %3")
        .arg(plan.stopCount())
        .arg(plan.days.size())
        .arg(QString::number(plan.totalKm(), 'f', 1));
}

// The document follows GPX 1.1; the metadata time is the moment of export, in UTC.
QByteArray planGpx(const RoutePlan &plan)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("gpx"));
    w.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("creator"), QStringLiteral("Zorvik Kontrahentów"));
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeTextElement(QStringLiteral("name"), QStringLiteral("Trasa"));
    w.writeTextElement(QStringLiteral("time"),
                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    w.writeEndElement();
    // All stops first become waypoints, then each day becomes a route of route points.
    for (const RouteDay &day : plan.days)
        for (const PlannedStop &p : day.stops)
            writePoint(w, QStringLiteral("wpt"), GeoPoint{p.stop.lat, p.stop.lon}, p.stop.code,
                       stopDescription(p));
    for (int d = 0; d < plan.days.size(); ++d) {
        const RouteDay &day = plan.days[d];
        w.writeStartElement(QStringLiteral("rte"));
        w.writeTextElement(QStringLiteral("name"), QStringLiteral("Dzień %1").arg(d + 1));
        w.writeTextElement(QStringLiteral("desc"),
                           QStringLiteral("Przystanków: %1, km: %2, koniec %3")
                               .arg(day.stops.size())
                               .arg(kmText(day.km), clockText(day.endSec)));
        w.writeTextElement(QStringLiteral("number"), QString::number(d + 1));
        // When the first stop is the start itself, day 1 begins at that stop and no separate START
        // point is written.
        const bool firstIsStart = plan.startIsFirstStop && d == 0;
        if (!firstIsStart)
            writePoint(w, QStringLiteral("rtept"), plan.start, QStringLiteral("START"),
                       plan.startLabel);
        for (const PlannedStop &p : day.stops)
            writePoint(w, QStringLiteral("rtept"), GeoPoint{p.stop.lat, p.stop.lon}, p.stop.code,
                       stopDescription(p));
        // The last point is the end for the day that ends there (KONIEC) and the start otherwise
        // (POWRÓT), with the day's end time.
        writePoint(w, QStringLiteral("rtept"), day.endsAtEnd ? plan.end : plan.start,
                   day.endsAtEnd ? QStringLiteral("KONIEC") : QStringLiteral("POWRÓT"),
                   QStringLiteral("przyjazd %1").arg(clockText(day.endSec)));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray planCsv(const RoutePlan &plan)
{
    // A header row, then one row per stop; tools::csvDocument turns the rows into the file's
    // bytes.
    QList<QStringList> rows;
    rows.append({QStringLiteral("Dzień"), QStringLiteral("Lp."), QStringLiteral("Kod"),
                 QStringLiteral("Nazwa"), QStringLiteral("Adres"), QStringLiteral("Przyjazd"),
                 QStringLiteral("Wyjazd"), QStringLiteral("Km od poprzedniego")});
    for (int d = 0; d < plan.days.size(); ++d) {
        // Numbering restarts at 1 for each day.
        int k = 0;
        for (const PlannedStop &p : plan.days[d].stops)
            rows.append({QString::number(d + 1), QString::number(++k), p.stop.code, p.stop.name,
                         p.stop.address, clockText(p.arrivalSec), clockText(p.departureSec),
                         kmText(p.kmFromPrevious)});
    }
    return tools::csvDocument(rows);
}

QByteArray planJson(const RoutePlan &plan)
{
    const RouteSettings &s = plan.settings;
    // The settings are stored so a reopened plan keeps its parameters; dayStart is saved as HH:mm
    // text.
    QJsonObject settings{{QStringLiteral("start"), s.start},
                         {QStringLiteral("detourFactor"), s.detourFactor},
                         {QStringLiteral("speedKmh"), s.speedKmh},
                         {QStringLiteral("routingUrl"), s.routingUrl},
                         {QStringLiteral("dayStart"), s.dayStart.toString(QStringLiteral("HH:mm"))},
                         {QStringLiteral("dayHours"), s.dayHours},
                         {QStringLiteral("visitMinutes"), s.visitMinutes}};
    QJsonArray days;
    for (const RouteDay &day : plan.days) {
        QJsonArray stops;
        for (const PlannedStop &p : day.stops)
            stops.append(QJsonObject{{QStringLiteral("id"), p.stop.id},
                                     {QStringLiteral("code"), p.stop.code},
                                     {QStringLiteral("name"), p.stop.name},
                                     {QStringLiteral("address"), p.stop.address},
                                     {QStringLiteral("lat"), p.stop.lat},
                                     {QStringLiteral("lon"), p.stop.lon},
                                     {QStringLiteral("visitMinutes"), p.stop.visitMinutes},
                                     {QStringLiteral("arrival"), p.arrivalSec},
                                     {QStringLiteral("departure"), p.departureSec},
                                     {QStringLiteral("km"), p.kmFromPrevious},
                                     {QStringLiteral("driveSec"), p.driveSecFromPrevious}});
        // The day's drawn line as [lat, lon] pairs.
        QJsonArray line;
        for (const GeoPoint &g : day.line)
            line.append(QJsonArray{g.lat, g.lon});
        days.append(QJsonObject{{QStringLiteral("stops"), stops},
                                {QStringLiteral("km"), day.km},
                                {QStringLiteral("driveSec"), day.driveSec},
                                {QStringLiteral("startSec"), day.startSec},
                                {QStringLiteral("endSec"), day.endSec},
                                {QStringLiteral("kmBack"), day.kmBack},
                                {QStringLiteral("driveSecBack"), day.driveSecBack},
                                {QStringLiteral("line"), line}});
    }
    // format and version are what readPlanJson checks before reading anything else.
    QJsonObject root{{QStringLiteral("format"), QStringLiteral("zorvik-trasa")},
                     {QStringLiteral("version"), 1},
                     {QStringLiteral("settings"), settings},
                     {QStringLiteral("start"), pointJson(plan.start, plan.startLabel)},
                     {QStringLiteral("end"), pointJson(plan.end, plan.endLabel)},
                     {QStringLiteral("roundTrip"), plan.roundTrip},
                     {QStringLiteral("startIsFirstStop"), plan.startIsFirstStop},
                     {QStringLiteral("roadDistances"), plan.roadDistances},
                     {QStringLiteral("notices"), QJsonArray::fromStringList(plan.notices)},
                     {QStringLiteral("days"), days}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool readPlanJson(const QByteArray &data, RoutePlan *out, QString *error)
{
    QJsonParseError parseError;
    // A parse error and a document without the expected format marker fail alike; a document that
    // is not an object gives an empty root with no format.
    const QJsonObject root = QJsonDocument::fromJson(data, &parseError).object();
    if (parseError.error != QJsonParseError::NoError ||
        root.value(QStringLiteral("format")).toString() != QLatin1String("zorvik-trasa")) {
        *error = QStringLiteral("To nie jest plik trasy.");
        return false;
    }
    if (root.value(QStringLiteral("version")).toInt() != 1) {
        *error = QStringLiteral("Plik trasy jest w nieznanej wersji.");
        return false;
    }
    RoutePlan plan;
    const QJsonObject s = root.value(QStringLiteral("settings")).toObject();
    plan.settings.start = s.value(QStringLiteral("start")).toString();
    // Missing settings fall back to defaults: detour factor 1.3, 60 km/h, 8 hours a day and 30
    // minutes per visit.
    plan.settings.detourFactor = s.value(QStringLiteral("detourFactor")).toDouble(1.3);
    plan.settings.speedKmh = s.value(QStringLiteral("speedKmh")).toDouble(60);
    plan.settings.routingUrl = s.value(QStringLiteral("routingUrl")).toString();
    const QTime dayStart =
        QTime::fromString(s.value(QStringLiteral("dayStart")).toString(), QStringLiteral("HH:mm"));
    // An unreadable dayStart leaves the RoutePlan default in place.
    if (dayStart.isValid())
        plan.settings.dayStart = dayStart;
    plan.settings.dayHours = s.value(QStringLiteral("dayHours")).toDouble(8);
    plan.settings.visitMinutes = s.value(QStringLiteral("visitMinutes")).toInt(30);
    auto point = [](const QJsonValue &v, GeoPoint *p, QString *label) {
        const QJsonObject o = v.toObject();
        p->lat = o.value(QStringLiteral("lat")).toDouble();
        p->lon = o.value(QStringLiteral("lon")).toDouble();
        *label = o.value(QStringLiteral("label")).toString();
    };
    point(root.value(QStringLiteral("start")), &plan.start, &plan.startLabel);
    point(root.value(QStringLiteral("end")), &plan.end, &plan.endLabel);
    // A file without roundTrip is read as a round trip.
    plan.roundTrip = root.value(QStringLiteral("roundTrip")).toBool(true);
    plan.startIsFirstStop = root.value(QStringLiteral("startIsFirstStop")).toBool();
    plan.roadDistances = root.value(QStringLiteral("roadDistances")).toBool();
    for (const QJsonValue &n : root.value(QStringLiteral("notices")).toArray())
        plan.notices.append(n.toString());
    // Node 0 is the start, each stop takes the next number in file order, and the end comes last
    // only for a one-way plan. Example: days of 2 and 3 stops give stop nodes 1–5 and end node 6.
    plan.nodes.append(plan.start);
    const QJsonArray days = root.value(QStringLiteral("days")).toArray();
    for (const QJsonValue &dv : days) {
        const QJsonObject d = dv.toObject();
        RouteDay day;
        for (const QJsonValue &sv : d.value(QStringLiteral("stops")).toArray()) {
            const QJsonObject o = sv.toObject();
            PlannedStop p;
            p.stop.id = o.value(QStringLiteral("id")).toString();
            p.stop.code = o.value(QStringLiteral("code")).toString();
            p.stop.name = o.value(QStringLiteral("name")).toString();
            p.stop.address = o.value(QStringLiteral("address")).toString();
            p.stop.lat = o.value(QStringLiteral("lat")).toDouble();
            p.stop.lon = o.value(QStringLiteral("lon")).toDouble();
            // A stop without visitMinutes reads as -1.
            p.stop.visitMinutes = o.value(QStringLiteral("visitMinutes")).toInt(-1);
            p.arrivalSec = o.value(QStringLiteral("arrival")).toInt();
            p.departureSec = o.value(QStringLiteral("departure")).toInt();
            p.kmFromPrevious = o.value(QStringLiteral("km")).toDouble();
            p.driveSecFromPrevious = o.value(QStringLiteral("driveSec")).toInt();
            // Each stop needs a code and coordinates in range; one bad stop rejects the whole file
            // and *out is left untouched.
            if (p.stop.code.isEmpty() || std::abs(p.stop.lat) > 90 || std::abs(p.stop.lon) > 180) {
                *error = QStringLiteral("Plik trasy jest uszkodzony (przystanek bez kodu lub "
                                        "położenia).");
                return false;
            }
            p.node = int(plan.nodes.size());
            plan.nodes.append(GeoPoint{p.stop.lat, p.stop.lon});
            day.stops.append(p);
        }
        day.km = d.value(QStringLiteral("km")).toDouble();
        day.driveSec = d.value(QStringLiteral("driveSec")).toInt();
        day.startSec = d.value(QStringLiteral("startSec")).toInt();
        day.endSec = d.value(QStringLiteral("endSec")).toInt();
        day.kmBack = d.value(QStringLiteral("kmBack")).toDouble();
        day.driveSecBack = d.value(QStringLiteral("driveSecBack")).toInt();
        for (const QJsonValue &lv : d.value(QStringLiteral("line")).toArray()) {
            const QJsonArray pair = lv.toArray();
            day.line.append(GeoPoint{pair.at(0).toDouble(), pair.at(1).toDouble()});
        }
        plan.days.append(day);
    }
    if (!plan.days.isEmpty())
        plan.days.last().endsAtEnd = !plan.roundTrip;
    if (!plan.roundTrip)
        plan.nodes.append(plan.end);
    // The matrix is rebuilt from straight-line distances between the nodes, using the stored
    // detour factor and speed.
    plan.matrix = greatCircleMatrix(plan.nodes, plan.settings.detourFactor, plan.settings.speedKmh);
    *out = plan;
    return true;
}

namespace
{

// The day's line and numbered stops, fitted into the rectangle (a local
// equirectangular projection: fine for the span of a day's drive).
void drawDayPicture(QPainter &p, const QRectF &box, const RoutePlan &plan, const RouteDay &day,
                    bool firstIsStart)
{
    // Without a stored line, the picture joins start, stops and end with straight segments.
    QList<GeoPoint> line = day.line;
    if (line.isEmpty()) {
        if (!firstIsStart)
            line.append(plan.start);
        for (const PlannedStop &s : day.stops)
            line.append(GeoPoint{s.stop.lat, s.stop.lon});
        line.append(day.endsAtEnd ? plan.end : plan.start);
    }
    // Each bound starts at the opposite extreme, so the first point sets them all.
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (const GeoPoint &g : line) {
        minLat = std::min(minLat, g.lat);
        maxLat = std::max(maxLat, g.lat);
        minLon = std::min(minLon, g.lon);
        maxLon = std::max(maxLon, g.lon);
    }
    // Longitudes are scaled by the cosine of the middle latitude; at 52° one degree of longitude
    // is drawn about 0.62 of a degree of latitude.
    const double midLat = (minLat + maxLat) / 2 * std::acos(-1.0) / 180;
    const double xScale = std::cos(midLat);
    // The 1e-6 floors keep a day whose points all coincide from dividing by zero.
    const double w = std::max(1e-6, (maxLon - minLon) * xScale),
                 h = std::max(1e-6, maxLat - minLat);
    const QRectF inner = box.adjusted(box.width() * 0.05, box.height() * 0.05, -box.width() * 0.05,
                                      -box.height() * 0.05);
    // One scale for both axes keeps the shape; the tighter fit wins, and the drawing is centred in
    // a box 5% in from each side.
    const double scale = std::min(inner.width() / w, inner.height() / h);
    // The origin is the drawing's bottom-left corner, because latitude grows upwards while y grows
    // downwards.
    const QPointF origin(inner.center().x() - w * scale / 2, inner.center().y() + h * scale / 2);
    auto at = [&](const GeoPoint &g) {
        return QPointF(origin.x() + (g.lon - minLon) * xScale * scale,
                       origin.y() - (g.lat - minLat) * scale);
    };
    p.save();
    p.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 0));
    p.setBrush(QColor(0xf4, 0xf1, 0xea));
    p.drawRect(box);
    QPainterPath path;
    for (int i = 0; i < line.size(); ++i)
        i == 0 ? path.moveTo(at(line[i])) : path.lineTo(at(line[i]));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x1f, 0x6f, 0xd0), box.width() / 300.0));
    p.drawPath(path);
    // Marker size and line width follow the box width, so preview and PDF look alike.
    const double r = box.width() / 80.0;
    QFont font = p.font();
    font.setPointSizeF(7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QPen(Qt::white, 0));
    p.setBrush(QColor(0xc0, 0x30, 0x30));
    // The start is drawn as a square marked S, and the stops as circles numbered in visit order.
    const QPointF home = at(plan.start);
    p.drawRect(QRectF(home.x() - r, home.y() - r, 2 * r, 2 * r));
    p.drawText(QRectF(home.x() - r, home.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
               QStringLiteral("S"));
    p.setBrush(QColor(0x1f, 0x6f, 0xd0));
    for (int i = 0; i < day.stops.size(); ++i) {
        const QPointF c = at(GeoPoint{day.stops[i].stop.lat, day.stops[i].stop.lon});
        p.drawEllipse(c, r, r);
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
                   QString::number(i + 1));
    }
    p.restore();
}

} // namespace

namespace
{

// One day's page(s): heading, the day's picture, the list. `newPage` starts
// another page when the list runs over; without it the rest is left out (a
// preview).
void paintDay(QPainter &p, const QRectF &page, const RoutePlan &plan, int d,
              const std::function<void()> &newPage)
{
    // line is one sixty-second of the page height, so the whole layout scales with the device's
    // resolution.
    const double line = page.height() / 62.0;
    QFont font(QStringLiteral("DejaVu Sans"));
    const RouteDay &day = plan.days[d];
    double y = 0;
    font.setPointSizeF(14);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, y, page.width(), line * 1.6), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Dzień %1 z %2").arg(d + 1).arg(plan.days.size()));
    y += line * 1.8;
    font.setPointSizeF(9);
    font.setBold(false);
    p.setFont(font);
    p.drawText(
        QRectF(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Start: %1 o %2 · przystanków: %3 · %4 km · jazda %5 · koniec %6")
            .arg(plan.startLabel.isEmpty() ? QStringLiteral("punkt startowy") : plan.startLabel,
                 clockText(day.startSec))
            .arg(day.stops.size())
            .arg(kmText(day.km), durationText(day.driveSec), clockText(day.endSec)));
    y += line * 1.4;
    // The picture takes 42% of the page height, below the heading and summary line.
    const QRectF picture(0, y, page.width(), page.height() * 0.42);
    drawDayPicture(p, picture, plan, day, plan.startIsFirstStop && d == 0);
    y = picture.bottom() + line;
    // Columns: No., code, name and address, arrival, departure, km.
    const double cols[] = {0, 0.05, 0.2, 0.72, 0.82, 0.92, 1.0};
    const QStringList heads = {QStringLiteral("Lp."),          QStringLiteral("Kod"),
                               QStringLiteral("Nazwa, adres"), QStringLiteral("Przyjazd"),
                               QStringLiteral("Wyjazd"),       QStringLiteral("km")};
    font.setBold(true);
    p.setFont(font);
    for (int c = 0; c < 6; ++c)
        p.drawText(QRectF(page.width() * cols[c], y, page.width() * (cols[c + 1] - cols[c]), line),
                   Qt::AlignLeft | Qt::AlignVCenter, heads[c]);
    y += line;
    font.setBold(false);
    p.setFont(font);
    for (int i = 0; i < day.stops.size(); ++i) {
        // Room is kept for the row's two lines and one more before the page is treated as full.
        if (y + line * 3 > page.height()) {
            if (!newPage)
                return;
            // Continuation pages start at the top, without the heading or column heads.
            newPage();
            y = 0;
        }
        const PlannedStop &s = day.stops[i];
        const QStringList cells = {QString::number(i + 1),
                                   s.stop.code,
                                   s.stop.name,
                                   clockText(s.arrivalSec),
                                   clockText(s.departureSec),
                                   kmText(s.kmFromPrevious)};
        for (int c = 0; c < 6; ++c) {
            const QRectF cell(page.width() * cols[c], y,
                              page.width() * (cols[c + 1] - cols[c]) - line * 0.3, line);
            // Each cell is cut short with an ellipsis to its column width, less a small gap.
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(cells[c], Qt::ElideRight, int(cell.width())));
        }
        // The address goes in grey on the second line, under the name.
        const QRectF addressCell(page.width() * cols[2], y + line,
                                 page.width() * (cols[3] - cols[2]) - line * 0.3, line);
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.drawText(
            addressCell, Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(s.stop.address, Qt::ElideRight, int(addressCell.width())));
        p.setPen(Qt::black);
        y += line * 2;
    }
    // The return line follows the last stop; a preview cut short by the page returns before
    // reaching it.
    p.drawText(QRectF(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Powrót: %1 km, przyjazd %2")
                   .arg(kmText(day.kmBack), clockText(day.endSec)));
}

} // namespace

QByteArray planPdf(const RoutePlan &plan)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // 300 dpi is also the resolution planPagePreview assumes for its page size.
    writer.setResolution(300);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Plan wizyt"));
    writer.setCreator(QStringLiteral("Zorvik Kontrahentów"));
    QPainter p(&writer);
    // writer.width() and height() give the area inside the margins, so paintDay's page is that
    // area.
    const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
    for (int d = 0; d < plan.days.size(); ++d) {
        // Each day starts on a new page.
        if (d > 0)
            writer.newPage();
        // paintDay may add further pages for a long list.
        paintDay(p, page, plan, d, [&writer] { writer.newPage(); });
    }
    // Ending the painter completes the PDF in the buffer; the bytes are whole only after that.
    p.end();
    return bytes;
}

QImage planPagePreview(const RoutePlan &plan, int day, int width)
{
    // An A4 page at the PDF's 300 dots per inch, scaled to the width.
    const QSize a4(2197, 3225); // 210 x 297 mm less the margins, at 300 dpi
    QImage image(a4, QImage::Format_RGB32);
    // 11811 dots per metre is 300 dpi, so fonts sized in points come out as in the PDF.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    image.fill(Qt::white);
    // A day out of range yields a blank white page.
    if (day >= 0 && day < plan.days.size()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // With no newPage callback, the list ends where the page does.
        paintDay(p, QRectF(QPointF(0, 0), QSizeF(a4)), plan, day, {});
    }
    // A width of 0 or less returns the page at full size.
    return width > 0 ? image.scaledToWidth(width, Qt::SmoothTransformation) : image;
}

bool writePlanFile(const RoutePlan &plan, const QString &path, QString *error)
{
    QByteArray data;
    // The extension decides the format; an unknown one fails before any content is built.
    switch (planFormatOf(path)) {
    case PlanFormat::Gpx:
        data = planGpx(plan);
        break;
    case PlanFormat::Csv:
        data = planCsv(plan);
        break;
    case PlanFormat::Pdf:
        data = planPdf(plan);
        break;
    case PlanFormat::Json:
        data = planJson(plan);
        break;
    case PlanFormat::Unknown:
        *error = QStringLiteral("Nieznany format pliku „%1” (dozwolone: .gpx, .csv, .pdf, .json).")
                     .arg(QFileInfo(path).fileName());
        return false;
    }
    return tools::writeFileAtomically(path, data, error);
}

} // namespace route
