/*
 * Exports map pins as CSV, GeoJSON, KML or a standalone Leaflet HTML page, with the format chosen
 * by the file's extension. A PinSource is either a plain list or ShownPins, which holds the pins
 * now on the map filtered by kind and ids, and it is read pin by pin. CSV, GeoJSON and HTML go
 * through Sink, which hands the device 256 KiB pieces; KML goes through QXmlStreamWriter.
 * exportPins wraps writeExport in writeFileAtomically, while the in-memory exports write into a
 * QBuffer. ShownPins gives addresses only after readAddresses has run; before that they are empty.
 */
#include "tools/ExportMap.h"

#include "db/Dataset.h"
#include "db/RowStream.h"
#include "db/Statements.h"
#include "review/Provenance.h"
#include "session/Session.h"
#include "text/Csv.h"
#include "text/Escape.h"
#include "tools/ExportFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>
#include <algorithm>
#include <charconv>

namespace tools
{

namespace
{
bool isPartner(const ExportPin &p)
{
    // Kinds 0 to 2 are partners, the kinds kindName names. Higher kinds appear only in the HTML
    // page.
    return p.kind >= 0 && p.kind <= 2;
}

// Indexed by kind. The page script draws kinds 3 and 4 wider (54 px) and beneath the others.
const char *const pinPictures[5] = {"icons/pin_red.svg", "icons/pin_orange.svg",
                                    "icons/pin_blue.svg", "icons/office_kvx.svg",
                                    "icons/office_firma.svg"};

// Gathers the file's bytes and hands them to the device in large pieces, so
// that no format holds its whole file.
class Sink
{
  public:
    // The buffer is flushed only after it reaches chunk, so the extra room keeps the last append
    // from reallocating.
    explicit Sink(QIODevice &device) : m_device(device) { m_buffer.reserve(chunk + 4096); }
    Sink &operator<<(const char *text)
    {
        m_buffer += text;
        return spill();
    }
    Sink &operator<<(const QByteArray &bytes)
    {
        m_buffer += bytes;
        return spill();
    }
    Sink &operator<<(const QString &text)
    {
        m_buffer += text.toUtf8();
        return spill();
    }
    bool finish()
    {
        // Sends the remainder below chunk; without this call the end of the file would be lost.
        write();
        return m_ok;
    }

  private:
    static constexpr qsizetype chunk = 256 * 1024;
    Sink &spill()
    {
        if (m_buffer.size() >= chunk)
            write();
        return *this;
    }
    void write()
    {
        // After the first short write m_ok stays false and later data is dropped, so the failure
        // is reported once, by finish().
        if (m_ok && !m_buffer.isEmpty() && m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_ok = true;
};

// A JSON string as QJsonDocument writes it, quotes included. Most texts need
// no escape: they are written as their UTF-8; the others go through
// QJsonDocument itself, so the bytes stay its bytes.
QByteArray jsonString(const QString &text)
{
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters, quotes, backslashes and every surrogate (paired or lone) take the
        // slow path.
        if (u < 0x20 || u == u'"' || u == u'\\' || QChar::isSurrogate(u)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return '"' + text.toUtf8() + '"';
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The compact array is ["..."]; dropping the first and last bytes leaves the quoted string.
    // For example, a"b gives ["a\"b"], then "a\"b".
    return array.mid(1, array.size() - 2);
}

// A number as QJsonDocument writes it.
QByteArray jsonNumber(double value)
{
    // NaN and infinity have no JSON number form.
    if (!qIsFinite(value))
        return "null";
    // The shortest form that reads back as the same double, e.g. 53.4298 stays "53.4298".
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

const char *kindNameUtf8(int kind)
{
    static const char *const names[] = {"Odbiorca", "Konkurencja", "Konkurencja/Odbiorca"};
    // Valid only for kinds 0 to 2; writeCsv checks the kind before calling.
    return names[kind];
}

// A coordinate as a CSV cell: six decimals with a decimal comma, as
// QString::number(value, 'f', 6) with the point replaced, through the cell rule.
void appendNumber(QByteArray &to, double value)
{
    char digits[64];
    // Fixed with six decimals: 14.5 becomes "14.500000" and, after the loop below, "14,500000".
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    // A negative value that rounds to zero is written as Qt writes it (Qt
    // drops the sign of a zero); so is anything to_chars cannot write.
    const bool negativeZero =
        ec == std::errc() && digits[0] == '-' &&
        std::all_of(digits + 1, end, [](char c) { return c == '0' || c == '.'; });
    // For example, -0.0000001 gives "-0.000000", which then goes through QString::number and comes
    // out as "0,000000".
    if (ec != std::errc() || negativeZero) {
        csv::appendCell(to, QString::number(value, 'f', 6).replace(u'.', u',').toUtf8());
        return;
    }
    for (char *c = digits; c != end; ++c)
        if (*c == '.')
            *c = ',';
    // The digits are ASCII, so they go to the cell as bytes with no text conversion.
    csv::appendCell(to, QByteArrayView(digits, end - digits));
}

void writeCsv(Sink &out, const PinSource &pins)
{
    // A semicolon file for a Polish spreadsheet: a decimal point would make
    // the numbers text or dates there.
    const auto number = [](double value) {
        // Used only for pins that come without a UTF-8 form.
        return QString::number(value, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    out << csv::byteOrderMark
        << csv::line({QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Rodzaj"),
                      QStringLiteral("Kod pocztowy"), QStringLiteral("Miejscowość"),
                      QStringLiteral("Ulica"), QStringLiteral("Nr domu"),
                      QStringLiteral("Szerokość"), QStringLiteral("Długość")});
    QByteArray line;
    Utf8Pin u;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        // The run's own pins are written from their UTF-8 as it is kept: the
        // same bytes as through the texts, without them.
        if (pins.utf8At(i, u)) {
            // The same kind rule as isPartner, applied to the UTF-8 form.
            if (u.kind < 0 || u.kind > 2)
                continue;
            line.clear();
            // Each of the seven text cells is followed by ';'; the two coordinates close the line
            // with CRLF.
            for (QByteArrayView cell : {u.code, u.name, QByteArrayView(kindNameUtf8(u.kind)),
                                        u.postal, u.city, u.street, u.houseNo}) {
                csv::appendCell(line, cell);
                line.append(';');
            }
            appendNumber(line, u.lat);
            line.append(';');
            appendNumber(line, u.lng);
            line.append("\r\n");
            out << line;
            continue;
        }
        const ExportPin p = pins.at(i);
        if (isPartner(p))
            out << csv::line({p.code, p.name, kindName(p.kind), p.postal, p.city, p.street,
                              p.houseNo, number(p.lat), number(p.lng)});
    }
}

// The layout of QJsonDocument::Indented (keys in order, four spaces a level),
// written feature by feature.
void writeGeoJson(Sink &out, const PinSource &pins)
{
    // Keys appear in sorted order, the order a QJsonObject keeps them in.
    out << "{\n    \"features\": [\n";
    bool first = true;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const ExportPin p = pins.at(i);
        if (!isPartner(p))
            continue;
        // A comma goes before each feature except the first. With no partners the list stays empty
        // but remains valid JSON.
        if (!first)
            out << ",\n";
        first = false;
        out << "        {\n"
               "            \"geometry\": {\n"
               "                \"coordinates\": [\n"
               "                    "
            << jsonNumber(p.lng) << ",\n                    " << jsonNumber(p.lat)
            << "\n                ],\n"
               "                \"type\": \"Point\"\n"
               "            },\n"
               "            \"properties\": {\n"
               "                \"kod\": "
            << jsonString(p.code) << ",\n                \"nazwa\": " << jsonString(p.name)
            << ",\n                \"rodzaj\": " << jsonString(kindName(p.kind))
            << "\n            },\n"
               "            \"type\": \"Feature\"\n"
               "        }";
    }
    if (!first)
        out << "\n";
    out << "    ],\n    \"type\": \"FeatureCollection\"\n}\n";
}

// A text as XML 1.0 can hold it: a control character (other than tab and
// line breaks) or a lone surrogate of a partner's data becomes a blank, where
// the writer would refuse the whole file.
QString xmlText(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        // A valid surrogate pair is skipped as a whole, so only lone halves are blanked.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < out.size() &&
                          QChar::isLowSurrogate(out[i + 1].unicode());
        if (pair) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || QChar::isSurrogate(c) ||
            c == 0xfffe || c == 0xffff)
            out[i] = u' ';
    }
    return out;
}

// KML goes to the device through the XML writer, not Sink; hasError() reports a failed device
// write.
bool writeKml(QIODevice &device, const PinSource &pins)
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    w.writeStartElement(QStringLiteral("kml"));
    w.writeStartElement(QStringLiteral("Document"));
    w.writeTextElement(QStringLiteral("name"), QStringLiteral("Kontrahenci"));
    // The pins' colours, aabbggrr: red, amber, blue.
    const char *const colours[3] = {"ff2a2ad9", "ff1f9cf2", "ffd96f1e"};
    for (int k = 0; k < 3; ++k) {
        w.writeStartElement(QStringLiteral("Style"));
        // The ids rodzaj0 to rodzaj2 match the styleUrl each placemark builds from its kind.
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("rodzaj%1").arg(k));
        w.writeStartElement(QStringLiteral("IconStyle"));
        w.writeTextElement(QStringLiteral("color"), QLatin1String(colours[k]));
        w.writeEndElement();
        w.writeEndElement();
    }
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const ExportPin p = pins.at(i);
        if (!isPartner(p))
            continue;
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), xmlText(p.code));
        // Plain text (escaped by the writer), never markup of the partner's.
        w.writeTextElement(QStringLiteral("description"), xmlText(p.name) + QStringLiteral(" (") +
                                                              kindName(p.kind) + QLatin1Char(')'));
        w.writeTextElement(QStringLiteral("styleUrl"), QStringLiteral("#rodzaj%1").arg(p.kind));
        w.writeStartElement(QStringLiteral("Point"));
        // Longitude first, as KML requires. QString::number always uses a point, whatever the
        // locale.
        w.writeTextElement(QStringLiteral("coordinates"), QString::number(p.lng, 'f', 7) +
                                                              QLatin1Char(',') +
                                                              QString::number(p.lat, 'f', 7));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return !w.hasError();
}

// The pins go into the page once, as one compact JSON list of
// [lat, lng, picture, info window], written pin by pin.
void writeHtml(Sink &out, const PinSource &pins, const QString &tileUrl)
{
    QJsonArray icons;
    // The pictures are embedded as base64 data URLs, so the page needs no picture files beside it.
    for (const char *picture : pinPictures)
        icons.append(QStringLiteral("data:image/svg+xml;base64,") +
                     QString::fromLatin1(webmap::pageResource(QLatin1String(picture)).toBase64()));
    // Any tile address that does not begin with "http", an empty one included, falls back to the
    // OpenStreetMap tiles.
    const QString tiles = tileUrl.startsWith(QLatin1String("http"))
                              ? tileUrl
                              : QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QByteArray leaflet = webmap::pageResource(QStringLiteral("leaflet/leaflet.js"));
    // The library and stylesheet are inlined; a "</script" inside them would end the element
    // early, so its slash is escaped.
    leaflet.replace("</script", "<\\/script");
    QByteArray css = webmap::pageResource(QStringLiteral("leaflet/leaflet.css"));
    css.replace("</", "<\\/");

    out << "<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"initial-scale=1.0\">\n"
           "<title>Kontrahenci na mapie</title>\n<style>\n"
        << css << "\nhtml,body,#map{height:100%;margin:0;padding:0}\n</style>\n<script>\n";
    out << leaflet;
    out << "\n</script>\n</head>\n<body>\n<div id=\"map\"></div>\n<script>\n";
    out << "var pins = [";
    QByteArray pin;
    // Every pin goes in, offices included. The kind is clamped to 0..4 so it always picks one of
    // the five pictures.
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const ExportPin p = pins.at(i);
        pin.clear();
        if (i > 0)
            pin += ',';
        pin += '[';
        pin += jsonNumber(p.lat);
        pin += ',';
        pin += jsonNumber(p.lng);
        pin += ',';
        pin += QByteArray::number(qBound(0, p.kind, 4));
        pin += ',';
        // The info window text is bound as popup HTML on the page.
        pin += jsonString(p.infoHtml);
        pin += ']';
        // Each piece begins with "," or "[" and ends with "]": nothing the
        // script escape looks for spans two of them.
        out << escape::jsonDocumentInScript(pin);
    }
    out << "];\n";
    out << "var pictures = "
        << escape::jsonDocumentInScript(QJsonDocument(icons).toJson(QJsonDocument::Compact))
        << ";\n";
    // The address goes in as a one-element array so it gets the same escape as the other data;
    // "[0]" takes the string back out in the script.
    out << "var tiles = "
        << escape::jsonDocumentInScript(
               QJsonDocument(QJsonArray{tiles}).toJson(QJsonDocument::Compact))
        << "[0];\n";
    // With several pins the view fits them all; one pin gets zoom 14; with none a fixed default
    // view is used.
    out << R"(var map = L.map('map');
L.tileLayer(tiles, { maxZoom: 19,
  attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>' }).addTo(map);
var icons = pictures.map(function (url, i) {
  var w = i >= 3 ? 54 : 32;
  return L.icon({ iconUrl: url, iconSize: [w, 37], iconAnchor: [16, 37], popupAnchor: [0, -30] });
});
var bounds = [];
pins.forEach(function (p) {
  L.marker([p[0], p[1]], { icon: icons[p[2]], zIndexOffset: p[2] >= 3 ? -1000 : 0 })
    .bindPopup(p[3], { maxWidth: 400 }).addTo(map);
  bounds.push([p[0], p[1]]);
});
if (bounds.length > 1) map.fitBounds(bounds, { padding: [30, 30], maxZoom: 15 });
else if (bounds.length === 1) map.setView(bounds[0], 14);
else map.setView([52, 19.5], 6);
</script>
</body>
</html>
)";
}

QByteArray inMemory(ExportFormat format, const QList<ExportPin> &pins, const QString &tileUrl)
{
    QByteArray data;
    QBuffer buffer(&data);
    // The in-memory exports write into this buffer, which grows with the data.
    buffer.open(QIODevice::WriteOnly);
    writeExport(buffer, format, PinList(pins), tileUrl);
    return data;
}
} // namespace

ExportFormat exportFormatOf(const QString &path)
{
    // Compared in lower case on the part after the last dot, so "a.tar.KML" is KML.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (ext == QLatin1String("geojson") || ext == QLatin1String("json"))
        return ExportFormat::GeoJson;
    if (ext == QLatin1String("kml"))
        return ExportFormat::Kml;
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return ExportFormat::Html;
    return ExportFormat::Unknown;
}

QString kindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Odbiorca");
    case 1:
        return QStringLiteral("Konkurencja");
    case 2:
        return QStringLiteral("Konkurencja/Odbiorca");
    default:
        return QStringLiteral("Biuro");
    }
}

ShownPins::ShownPins(const webmap::PlacedPins &placed, const std::array<bool, 3> &kindShown,
                     const webmap::PartnerDirectory *directory, const QSet<QString> *onlyIds)
    : m_placed(placed)
{
    // By the partner's id, not by its marker's place on the page: a pin found
    // during the run may reach the page before stored ones read earlier.
    QHash<QString, const webmap::MapPartner *> byId;
    if (directory)
        for (const webmap::MapPartner &p : directory->partners())
            if (p.markerIndex >= 0 && !p.id.isEmpty())
                byId.insert(p.id, &p);
    m_shown.reserve(placed.size());
    // m_shown maps an export index to a placed index. Partner pins are kept only when their kind
    // is shown and, with onlyIds, they are listed; other kinds are always kept.
    for (qsizetype i = 0; i < placed.size(); ++i) {
        const int kind = placed.kind(i);
        if (kind >= 0 && kind <= 2) {
            if (!kindShown[size_t(kind)])
                continue;
            // The ids are read only when there is something to check them against.
            if (onlyIds || !byId.isEmpty()) {
                const QString id = placed.id(i);
                if (onlyIds && !onlyIds->contains(id))
                    continue;
                // Only a pin that stands elsewhere now is kept apart.
                const webmap::MapPartner *p = byId.value(id);
                // Exact comparison: any difference in the directory's position makes utf8At use it
                // instead of the placed one.
                if (p && (p->lat != placed.lat(i) || p->lng != placed.lng(i)))
                    m_moved.insert(i, {p->lat, p->lng});
            }
        }
        m_shown.append(i);
    }
}

ExportPin ShownPins::at(qsizetype i) const
{
    // i is an export index, mapped here to the placed pin.
    const qsizetype index = m_shown[i];
    ExportPin pin = m_placed.at(index);
    // The position line is added only for pins that have an info window and an entry in
    // m_originLines.
    if (m_originLines && !pin.infoHtml.isEmpty()) {
        const auto line = m_originLines->constFind(pin.id);
        if (line != m_originLines->constEnd())
            pin.infoHtml = review::withPositionLine(pin.infoHtml, *line);
    }
    // The position (corrected) and the address, as the UTF-8 path has them.
    Utf8Pin u;
    // utf8At always succeeds, so both CSV paths see the same corrected position and address.
    utf8At(i, u);
    pin.lat = u.lat;
    pin.lng = u.lng;
    pin.postal = QString::fromUtf8(u.postal);
    pin.city = QString::fromUtf8(u.city);
    pin.street = QString::fromUtf8(u.street);
    pin.houseNo = QString::fromUtf8(u.houseNo);
    return pin;
}

bool ShownPins::utf8At(qsizetype i, Utf8Pin &pin) const
{
    const qsizetype index = m_shown[i];
    pin.kind = m_placed.kind(index);
    pin.code = m_placed.codeUtf8(index);
    pin.name = m_placed.nameUtf8(index);
    pin.lat = m_placed.lat(index);
    pin.lng = m_placed.lng(index);
    const auto moved = m_moved.constFind(index);
    if (moved != m_moved.constEnd()) {
        pin.lat = moved->first;
        pin.lng = moved->second;
    }
    // Cleared first, so a pin without an address row gets empty fields and not the previous pin's.
    pin.postal = pin.city = pin.street = pin.houseNo = QByteArrayView();
    if (i < m_addressAt.size() && m_addressAt[i] >= 0) {
        // unpackUtf8 moves `at` forward, so the fields come back in the order readAddresses packed
        // them: postal code, city, street, house number.
        qint64 at = m_addressAt[i];
        pin.postal = webmap::unpackUtf8(m_addressText, at);
        pin.city = webmap::unpackUtf8(m_addressText, at);
        pin.street = webmap::unpackUtf8(m_addressText, at);
        pin.houseNo = webmap::unpackUtf8(m_addressText, at);
    }
    return true;
}

void ShownPins::readAddresses(session::Session &session)
{
    // The rows are streamed; only the shown partners' addresses are kept,
    // as the UTF-8 the CSV writes. The ids are matched as the UTF-8 they are
    // kept and read as: no text is decoded for the match.
    QHash<QByteArrayView, qsizetype> byId;
    byId.reserve(m_shown.size());
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        if (m_placed.kind(m_shown[i]) <= 2) {
            const QByteArrayView id = m_placed.idUtf8(m_shown[i]);
            if (!id.isEmpty())
                byId.insert(id, i);
        }
    m_addressText.clear();
    // Resizes to the shown pins and marks each as having no address until a row matches.
    m_addressAt.fill(-1, m_shown.size());
    // With no ids the query is not run at all.
    if (byId.isEmpty())
        return;
    db::RowStream q(session.ADConnection1());
    q.open(db::sql::partnerAddressQuery());
    const int id = q.fieldIndex(QStringLiteral("knt_kntid"));
    const int columns[4] = {
        q.fieldIndex(QStringLiteral("knt_kodpocztowy")), q.fieldIndex(QStringLiteral("knt_miasto")),
        q.fieldIndex(QStringLiteral("knt_ulica")), q.fieldIndex(QStringLiteral("knt_nrdomu"))};
    while (q.next()) {
        const auto at = byId.constFind(QByteArrayView(q.utf8(id)));
        if (at == byId.constEnd())
            continue;
        // A partner listed twice keeps its last row, as before.
        m_addressAt[at.value()] = m_addressText.size();
        for (int column : columns)
            webmap::packUtf8(m_addressText, q.utf8(column));
    }
}

int partnerCount(const PinSource &pins)
{
    int n = 0;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const int kind = pins.kindAt(i);
        // The same kind rule as isPartner, counted through kindAt so no pin is built.
        n += kind >= 0 && kind <= 2 ? 1 : 0;
    }
    return n;
}

QString savedFileText(const QString &path, int rows)
{
    return QStringLiteral("Zapisano plik %1 (wierszy: %2).")
        .arg(QDir::toNativeSeparators(path))
        .arg(rows);
}

QByteArray csvExport(const QList<ExportPin> &pins)
{
    return inMemory(ExportFormat::Csv, pins, QString());
}

QByteArray geoJsonExport(const QList<ExportPin> &pins)
{
    return inMemory(ExportFormat::GeoJson, pins, QString());
}

QByteArray kmlExport(const QList<ExportPin> &pins)
{
    return inMemory(ExportFormat::Kml, pins, QString());
}

QByteArray htmlExport(const QList<ExportPin> &pins, const QString &tileUrl)
{
    return inMemory(ExportFormat::Html, pins, tileUrl);
}

bool writeExport(QIODevice &device, ExportFormat format, const PinSource &pins,
                 const QString &tileUrl)
{
    // KML has its own writer; the other formats share one Sink, and finish() reports whether every
    // piece reached the device.
    if (format == ExportFormat::Kml)
        return writeKml(device, pins);
    Sink out(device);
    switch (format) {
    case ExportFormat::Csv:
        writeCsv(out, pins);
        break;
    case ExportFormat::GeoJson:
        writeGeoJson(out, pins);
        break;
    case ExportFormat::Html:
        writeHtml(out, pins, tileUrl);
        break;
    default:
        // An unknown format returns before anything is written.
        return false;
    }
    return out.finish();
}

bool exportPins(const QString &path, const QList<ExportPin> &pins, const QString &tileUrl,
                QString *error)
{
    return exportPins(path, PinList(pins), tileUrl, error);
}

bool exportPins(const QString &path, const PinSource &pins, const QString &tileUrl, QString *error)
{
    const ExportFormat format = exportFormatOf(path);
    if (format == ExportFormat::Unknown) {
        // Reported before any file is opened, so nothing is created.
        if (error)
            *error = QStringLiteral("Nieznany format pliku %1: wybierz rozszerzenie .csv, "
                                    ".geojson, .kml albo .html.")
                         .arg(path);
        return false;
    }
    return writeFileAtomically(
        path, [&](QIODevice &file) { return writeExport(file, format, pins, tileUrl); }, error);
}

QList<webmap::PlotRowEntry> readPlotRows(session::Session &session)
{
    QList<webmap::PlotRowEntry> rows;
    db::Dataset *shared = session.ADQuery1();
    // Without the shared query's text there is nothing to plot, so the list is empty.
    if (!shared || shared->sql().isEmpty())
        return rows;
    // A separate dataset runs the same text, leaving the shared query's state untouched.
    db::Dataset q(session.ADConnection1());
    q.setSql(shared->sql());
    q.open();
    // Both columns are required; without them the list is empty.
    if (!q.hasField(QStringLiteral("knT_kod")) || !q.hasField(QStringLiteral("ikona")))
        return rows;
    QHash<QString, QString> names;
    db::Dataset finder(session.ADConnection1());
    finder.setSql(db::sql::finderQuery());
    finder.open();
    // Names are read by partner id; a row whose id is missing here uses knT_akronim instead.
    for (finder.first(); !finder.eof(); finder.next())
        names.insert(finder.fieldByName(QStringLiteral("knt_kntid")),
                     finder.fieldByName(QStringLiteral("knt_nazwa1")));
    const bool hasAddress = q.hasField(QStringLiteral("KnT_Ulica")) &&
                            q.hasField(QStringLiteral("KnT_KodP")) &&
                            q.hasField(QStringLiteral("KnT_Miasto"));
    // Only the city column is needed for the last field, so it can be filled even when the full
    // address is not.
    const bool haveCity = q.hasField(QStringLiteral("KnT_Miasto"));
    for (q.first(); !q.eof(); q.next()) {
        const QString id = q.fieldByName(QStringLiteral("ID"));
        QString address;
        if (hasAddress) {
            const QString street = q.fieldByName(QStringLiteral("KnT_Ulica")).trimmed();
            const QString place =
                (q.fieldByName(QStringLiteral("KnT_KodP")).trimmed() + QLatin1Char(' ') +
                 q.fieldByName(QStringLiteral("KnT_Miasto")).trimmed())
                    .trimmed();
            // Joined with ", " only when both parts are present: street "S" and place "P" give "S,
            // P"; an empty street gives just "P".
            address = street.isEmpty() || place.isEmpty() ? street + place
                                                          : street + QStringLiteral(", ") + place;
        }
        rows.append({id, q.fieldByName(QStringLiteral("knT_kod")),
                     names.value(id, q.fieldByName(QStringLiteral("knT_akronim"))),
                     q.fieldByName(QStringLiteral("ikona")), q.fieldByName(QStringLiteral("KVX_N")),
                     q.fieldByName(QStringLiteral("KVX_E")), address,
                     haveCity ? q.fieldByName(QStringLiteral("KnT_Miasto")).trimmed() : QString()});
    }
    return rows;
}

} // namespace tools
