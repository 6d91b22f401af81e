#include "tools/ExportMap.h"

#include "db/Dataset.h"
#include "db/Statements.h"
#include "session/Session.h"
#include "text/Csv.h"
#include "text/Escape.h"
#include "tools/ExportFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>
#include <algorithm>

namespace tools
{

namespace
{
bool isPartner(const ExportPin &p)
{
    return p.kind >= 0 && p.kind <= 2;
}

// JSON inside a script element: nothing in it may end the element or a line.
QByteArray scriptJson(const QJsonValue &value)
{
    return escape::jsonDocumentInScript(
        value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

const char *const pinPictures[5] = {"icons/pin_red.svg", "icons/pin_orange.svg",
                                    "icons/pin_blue.svg", "icons/office_kvx.svg",
                                    "icons/office_firma.svg"};
} // namespace

ExportFormat exportFormatOf(const QString &path)
{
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

QList<ExportPin> pinsOf(const webmap::PartnerDirectory &directory,
                        const QList<webmap::ShownMarker> &markers)
{
    QHash<int, const webmap::MapPartner *> byIndex;
    for (const webmap::MapPartner &p : directory.partners())
        if (p.markerIndex >= 0)
            byIndex.insert(p.markerIndex, &p);
    QList<ExportPin> pins;
    pins.reserve(markers.size());
    for (const webmap::ShownMarker &m : markers) {
        ExportPin pin;
        pin.kind = m.code;
        pin.lat = m.lat;
        pin.lng = m.lng;
        pin.infoHtml = m.info;
        if (const webmap::MapPartner *p = byIndex.value(m.index)) {
            pin.id = p->id;
            pin.code = p->code;
            pin.name = p->name;
        }
        pins.append(pin);
    }
    return pins;
}

void fillAddresses(session::Session &session, QList<ExportPin> &pins)
{
    db::Dataset q(session.ADConnection1());
    q.setSql(db::sql::partnerAddressQuery());
    q.open();
    QHash<QString, QStringList> byId;
    for (q.first(); !q.eof(); q.next())
        byId.insert(q.fieldByName(QStringLiteral("knt_kntid")),
                    {q.fieldByName(QStringLiteral("knt_kodpocztowy")),
                     q.fieldByName(QStringLiteral("knt_miasto")),
                     q.fieldByName(QStringLiteral("knt_ulica")),
                     q.fieldByName(QStringLiteral("knt_nrdomu"))});
    for (ExportPin &p : pins) {
        const QStringList a = byId.value(p.id);
        if (a.size() != 4)
            continue;
        p.postal = a.at(0);
        p.city = a.at(1);
        p.street = a.at(2);
        p.houseNo = a.at(3);
    }
}

int partnerCount(const QList<ExportPin> &pins)
{
    return int(std::count_if(pins.begin(), pins.end(), isPartner));
}

QString savedFileText(const QString &path, int rows)
{
    return QStringLiteral("Zapisano plik %1 (wierszy: %2).")
        .arg(QDir::toNativeSeparators(path))
        .arg(rows);
}

QByteArray csvExport(const QList<ExportPin> &pins)
{
    // A semicolon file for a Polish spreadsheet: a decimal point would make
    // the numbers text or dates there.
    const auto number = [](double value) {
        return QString::number(value, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    QList<QStringList> rows{
        {QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Rodzaj"),
         QStringLiteral("Kod pocztowy"), QStringLiteral("Miejscowość"), QStringLiteral("Ulica"),
         QStringLiteral("Nr domu"), QStringLiteral("Szerokość"), QStringLiteral("Długość")}};
    for (const ExportPin &p : pins)
        if (isPartner(p))
            rows.append({p.code, p.name, kindName(p.kind), p.postal, p.city, p.street, p.houseNo,
                         number(p.lat), number(p.lng)});
    return csv::document(rows);
}

QByteArray geoJsonExport(const QList<ExportPin> &pins)
{
    QJsonArray features;
    for (const ExportPin &p : pins) {
        if (!isPartner(p))
            continue;
        features.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                        {QStringLiteral("geometry"),
                         QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                     {QStringLiteral("coordinates"), QJsonArray{p.lng, p.lat}}}},
                        {QStringLiteral("properties"),
                         QJsonObject{{QStringLiteral("kod"), p.code},
                                     {QStringLiteral("nazwa"), p.name},
                                     {QStringLiteral("rodzaj"), kindName(p.kind)}}}});
    }
    const QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                 {QStringLiteral("features"), features}};
    return QJsonDocument(collection).toJson(QJsonDocument::Indented);
}

QByteArray kmlExport(const QList<ExportPin> &pins)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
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
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("rodzaj%1").arg(k));
        w.writeStartElement(QStringLiteral("IconStyle"));
        w.writeTextElement(QStringLiteral("color"), QLatin1String(colours[k]));
        w.writeEndElement();
        w.writeEndElement();
    }
    for (const ExportPin &p : pins) {
        if (!isPartner(p))
            continue;
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), p.code);
        // Plain text (escaped by the writer), never markup of the partner's.
        w.writeTextElement(QStringLiteral("description"),
                           p.name + QStringLiteral(" (") + kindName(p.kind) + QLatin1Char(')'));
        w.writeTextElement(QStringLiteral("styleUrl"), QStringLiteral("#rodzaj%1").arg(p.kind));
        w.writeStartElement(QStringLiteral("Point"));
        w.writeTextElement(QStringLiteral("coordinates"), QString::number(p.lng, 'f', 7) +
                                                              QLatin1Char(',') +
                                                              QString::number(p.lat, 'f', 7));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray htmlExport(const QList<ExportPin> &pins, const QString &tileUrl)
{
    QJsonArray data;
    for (const ExportPin &p : pins)
        data.append(QJsonArray{p.lat, p.lng, qBound(0, p.kind, 4), p.infoHtml});
    QJsonArray icons;
    for (const char *picture : pinPictures)
        icons.append(QStringLiteral("data:image/svg+xml;base64,") +
                     QString::fromLatin1(webmap::pageResource(QLatin1String(picture)).toBase64()));
    const QString tiles = tileUrl.startsWith(QLatin1String("http"))
                              ? tileUrl
                              : QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QByteArray leaflet = webmap::pageResource(QStringLiteral("leaflet/leaflet.js"));
    leaflet.replace("</script", "<\\/script");
    QByteArray css = webmap::pageResource(QStringLiteral("leaflet/leaflet.css"));
    css.replace("</", "<\\/");

    QByteArray html;
    html += "<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"initial-scale=1.0\">\n"
            "<title>Kontrahenci na mapie</title>\n<style>\n";
    html += css;
    html += "\nhtml,body,#map{height:100%;margin:0;padding:0}\n</style>\n<script>\n";
    html += leaflet;
    html += "\n</script>\n</head>\n<body>\n<div id=\"map\"></div>\n<script>\n";
    html += "var pins = " + scriptJson(data) + ";\n";
    html += "var pictures = " + scriptJson(icons) + ";\n";
    html += "var tiles = " + scriptJson(QJsonArray{tiles}) + "[0];\n";
    html += R"(var map = L.map('map');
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
    return html;
}

bool exportPins(const QString &path, const QList<ExportPin> &pins, const QString &tileUrl,
                QString *error)
{
    QByteArray data;
    switch (exportFormatOf(path)) {
    case ExportFormat::Csv:
        data = csvExport(pins);
        break;
    case ExportFormat::GeoJson:
        data = geoJsonExport(pins);
        break;
    case ExportFormat::Kml:
        data = kmlExport(pins);
        break;
    case ExportFormat::Html:
        data = htmlExport(pins, tileUrl);
        break;
    case ExportFormat::Unknown:
        if (error)
            *error = QStringLiteral("Nieznany format pliku %1: wybierz rozszerzenie .csv, "
                                    ".geojson, .kml albo .html.")
                         .arg(path);
        return false;
    }
    return writeFileAtomically(path, data, error);
}

QList<webmap::PlotRowEntry> readPlotRows(session::Session &session)
{
    QList<webmap::PlotRowEntry> rows;
    db::Dataset *shared = session.ADQuery1();
    if (!shared || shared->sql().isEmpty())
        return rows;
    db::Dataset q(session.ADConnection1());
    q.setSql(shared->sql());
    q.open();
    if (!q.hasField(QStringLiteral("knT_kod")) || !q.hasField(QStringLiteral("ikona")))
        return rows;
    QHash<QString, QString> names;
    db::Dataset finder(session.ADConnection1());
    finder.setSql(db::sql::finderQuery());
    finder.open();
    for (finder.first(); !finder.eof(); finder.next())
        names.insert(finder.fieldByName(QStringLiteral("knt_kntid")),
                     finder.fieldByName(QStringLiteral("knt_nazwa1")));
    const bool hasAddress = q.hasField(QStringLiteral("KnT_Ulica")) &&
                            q.hasField(QStringLiteral("KnT_KodP")) &&
                            q.hasField(QStringLiteral("KnT_Miasto"));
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
