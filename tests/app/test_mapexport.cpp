// The exports of the shown pins, each read back: GeoJSON by QJsonDocument,
// KML by QXmlStreamReader, CSV by a small reader, and the standalone HTML map
// opened in the browser engine with no program behind it. Hostile partner
// texts stay text in every one.

#include "map/MapTools.h"
#include "tests/map/MapTestUtil.h"
#include "text/Csv.h"
#include "text/Escape.h"
#include "tools/ExportMap.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QXmlStreamReader>

using tools::ExportPin;
// Registers ExportPin with Qt's meta-type system, so that QList<ExportPin> can serve as a QTest
// data column in streamedBytesAsBefore_data.
Q_DECLARE_METATYPE(tools::ExportPin)

namespace
{
// One text exercises the escaping of every format. It starts with '=', which a spreadsheet takes
// as a formula, and it carries a script element, a double quote and an ampersand.
const QString hostile = QStringLiteral("=cmd|' /C calc'!A0 <script>alert(1)</script> \"&");

// The pins come in a fixed order, and the tests index into it. Three pins are built: a kind 0
// partner with a full address, the hostile partner of kind 2, and a kind 3 pin with empty code and
// name. Only kinds 0 to 2 count as partners, so the CSV has two data rows and the GeoJSON two
// features. The hostile pin is always the second partner: rows.at(2), features.at(1), names "ZLY"
// and the popup n===1.
QList<ExportPin> samplePins()
{
    // Builds one pin field by field. The address fields keep their defaults, which are empty
    // strings.
    const auto pin = [](const QString &code, const QString &name, int kind, double lat, double lng,
                        const QString &info) {
        ExportPin p;
        p.code = code;
        p.name = name;
        p.kind = kind;
        p.lat = lat;
        p.lng = lng;
        p.infoHtml = info;
        return p;
    };
    QList<ExportPin> pins{
        pin("KOWALSKI", QStringLiteral("Kowalski i Syn, Łódź"), 0, 51.759, 19.456,
            "Kontrahent:<BR>KOWALSKI"),
        pin("ZLY", hostile, 2, 50.06, 19.94, "Kontrahent:<BR>" + hostile.toHtmlEscaped()),
        pin("", "", 3, 50.05, 19.93, "KVX"), // the office: on the HTML map only
    };
    // Only the first pin gets an address. csvReadsBack checks the four plain address columns of
    // its row.
    pins[0].postal = QStringLiteral("90-001");
    pins[0].city = QStringLiteral("Łódź");
    pins[0].street = QStringLiteral("Piotrkowska");
    pins[0].houseNo = QStringLiteral("12/3");
    return pins;
}

// Reads semicolon-separated cells with double-quote quoting, where a doubled quote inside quotes
// stands for one quote. A row is closed only by CRLF, so the writer must end its last row with
// CRLF for that row to be returned. For example, a;"b""c";d followed by CRLF gives one row: a,
// b"c, d.
QList<QStringList> readCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote to the cell and skips the second
            // quote. A single quote ends the quoting, and any character after it up to the next
            // ';' is added unquoted.
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"')
                cell += c, ++i;
            else if (c == '"')
                quoted = false;
            else
                cell += c;
        } else if (c == '"') {
            // The opening quote itself is not kept in the cell. Separators and line ends inside
            // quotes stay as text.
            quoted = true;
        } else if (c == ';') {
            row.append(cell), cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
            row.append(cell), cell.clear();
            rows.append(row), row.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}
} // namespace

// The exports as they were written before they were streamed (whole
// documents through QJsonDocument and a QStringList of rows): the streamed
// files must keep these bytes.
namespace before
{
// Kinds 0, 1 and 2 are partners. Kind 3 and kind 4, used for the office pins here, are left out of
// the CSV and the GeoJSON, and so is any negative kind.
bool isPartner(const ExportPin &p)
{
    return p.kind >= 0 && p.kind <= 2;
}

QByteArray csv(const QList<ExportPin> &pins)
{
    // Six decimals with a decimal comma. For example, 51.759 becomes "51,759000", which is the
    // value csvReadsBack expects.
    const auto number = [](double value) {
        return QString::number(value, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    // The header row is always written, so an empty pin list still gives a document with one row.
    QList<QStringList> rows{
        {QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Rodzaj"),
         QStringLiteral("Kod pocztowy"), QStringLiteral("Miejscowość"), QStringLiteral("Ulica"),
         QStringLiteral("Nr domu"), QStringLiteral("Szerokość"), QStringLiteral("Długość")}};
    for (const ExportPin &p : pins)
        if (isPartner(p))
            rows.append({p.code, p.name, tools::kindName(p.kind), p.postal, p.city, p.street,
                         p.houseNo, number(p.lat), number(p.lng)});
    // csv::document makes the final bytes. csvReadsBack shows that they start with a UTF-8
    // byte-order mark and that a text starting with '=' gets a leading apostrophe.
    return csv::document(rows);
}

QByteArray geoJson(const QList<ExportPin> &pins)
{
    QJsonArray features;
    for (const ExportPin &p : pins) {
        if (!isPartner(p))
            continue;
        // GeoJSON puts the longitude before the latitude in a point's coordinates.
        features.append(QJsonObject{
            {"type", "Feature"},
            {"geometry", QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{p.lng, p.lat}}}},
            {"properties", QJsonObject{{"kod", p.code},
                                       {"nazwa", p.name},
                                       {"rodzaj", tools::kindName(p.kind)}}}});
    }
    // Indented output fixes the whitespace exactly, and the streamed writer must reproduce it byte
    // for byte.
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}})
        .toJson(QJsonDocument::Indented);
}

// The list of pins in the HTML page.
QByteArray htmlPins(const QList<ExportPin> &pins)
{
    // Each pin becomes [lat, lng, kind, info]. The kind is clamped to 0..4, so 7 becomes 4 and -1
    // becomes 0. The office pins stay in this list: the HTML map shows them.
    QJsonArray data;
    for (const ExportPin &p : pins)
        data.append(QJsonArray{p.lat, p.lng, qBound(0, p.kind, 4), p.infoHtml});
    // The compact JSON passes through escape::jsonDocumentInScript before it goes into a script
    // element. The awkward-texts row carries "</script>", an HTML comment opener and U+2028/U+2029
    // to test this.
    return "var pins = " +
           escape::jsonDocumentInScript(QJsonDocument(data).toJson(QJsonDocument::Compact)) + ";\n";
}
} // namespace before

// The one temporary directory lives for the whole run. Files written by one slot stay there, and
// written() overwrites a file of the same name.
class TestMapExport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Exports the sample pins to a file named in the temporary directory, with the format chosen
    // by the extension, and returns the bytes. On any failure it logs the error and returns an
    // empty array, so that the caller's checks fail on empty data. The tile URL is local; the map
    // tests look at markers and popups, not at tiles.
    QByteArray written(const QString &name)
    {
        QString error;
        const QString path = dir.filePath(name);
        if (!tools::exportPins(path, samplePins(),
                               QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), &error)) {
            qWarning() << error;
            return {};
        }
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    // Format detection ignores the case of the extension ("CSV") and any directory part of the
    // path. "json" means GeoJSON, "htm" means HTML, and any other extension is Unknown. The enum
    // goes through int because that is the column's type.
    void formatByExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << "a/b.CSV" << int(tools::ExportFormat::Csv);
        QTest::newRow("geojson") << "b.geojson" << int(tools::ExportFormat::GeoJson);
        QTest::newRow("json") << "b.json" << int(tools::ExportFormat::GeoJson);
        QTest::newRow("kml") << "b.kml" << int(tools::ExportFormat::Kml);
        QTest::newRow("html") << "b.htm" << int(tools::ExportFormat::Html);
        QTest::newRow("other") << "b.xlsx" << int(tools::ExportFormat::Unknown);
    }
    void formatByExtension()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        QCOMPARE(int(tools::exportFormatOf(path)), format);
    }

    void csvReadsBack()
    {
        const QByteArray data = written("p.csv");
        // These three bytes are the UTF-8 byte-order mark, and they are stripped before parsing.
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = readCsv(QString::fromUtf8(data.mid(3)));
        // The header and the two partners make three rows; the kind 3 pin is not written.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), (QStringList{"Kod", "Nazwa", "Rodzaj", "Kod pocztowy",
                                          QStringLiteral("Miejscowość"), "Ulica", "Nr domu",
                                          QStringLiteral("Szerokość"), QStringLiteral("Długość")}));
        // The address in plain columns; numbers with a decimal comma, as a
        // Polish spreadsheet reads them.
        QCOMPARE(rows.at(1), (QStringList{"KOWALSKI", QStringLiteral("Kowalski i Syn, Łódź"),
                                          "Odbiorca", "90-001", QStringLiteral("Łódź"),
                                          "Piotrkowska", "12/3", "51,759000", "19,456000"}));
        // The name column gets a leading apostrophe, so a spreadsheet shows the '=' text instead
        // of running it as a formula.
        QCOMPARE(rows.at(2).at(1), QLatin1Char('\'') + hostile);
        // A pin of kind 2 is named "Konkurencja/Odbiorca" in the export.
        QCOMPARE(rows.at(2).at(2), QStringLiteral("Konkurencja/Odbiorca"));
        // The hostile pin's latitude of 50.06 becomes "50,060000".
        QCOMPARE(rows.at(2).at(7), QStringLiteral("50,060000"));
        // partnerCount counts two of the three sample pins: the kind 3 pin is not a partner.
        QCOMPARE(tools::partnerCount(tools::PinList(samplePins())), 2);
    }

    void geoJsonReadsBack()
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(written("p.geojson"), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.object().value("type").toString(), QStringLiteral("FeatureCollection"));
        const QJsonArray features = doc.object().value("features").toArray();
        QCOMPARE(features.size(), 2);
        // The second feature is the hostile partner, since the kind 3 pin is skipped.
        const QJsonObject bad = features.at(1).toObject();
        QCOMPARE(bad.value("geometry").toObject().value("type").toString(),
                 QStringLiteral("Point"));
        // Longitude first.
        QCOMPARE(bad.value("geometry").toObject().value("coordinates").toArray(),
                 (QJsonArray{19.94, 50.06}));
        // After parsing, the JSON name equals the hostile text character for character.
        QCOMPARE(bad.value("properties").toObject().value("nazwa").toString(), hostile);
    }

    void kmlReadsBack()
    {
        // Only start elements are looked at. readElementText reads the element's text and moves
        // the reader to its end element.
        QXmlStreamReader xml(written("p.kml"));
        QStringList names, descriptions, coordinates;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"kml")
                QCOMPARE(xml.namespaceUri().toString(),
                         QStringLiteral("http://www.opengis.net/kml/2.2"));
            else if (xml.name() == u"name")
                names.append(xml.readElementText());
            else if (xml.name() == u"description")
                descriptions.append(xml.readElementText());
            else if (xml.name() == u"coordinates")
                coordinates.append(xml.readElementText());
        }
        // atEnd also turns true when the reader stops on an error, so the error is checked after
        // the loop.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The first name is the document's; then come the placemarks of the partners only.
        QCOMPARE(names, (QStringList{"Kontrahenci", "KOWALSKI", "ZLY"}));
        QCOMPARE(descriptions.at(1), hostile + QStringLiteral(" (Konkurencja/Odbiorca)"));
        // KML coordinates are longitude,latitude with seven decimals, so 19.94 and 50.06 become
        // "19.9400000,50.0600000".
        QCOMPARE(coordinates.at(1), QStringLiteral("19.9400000,50.0600000"));
    }

    void htmlMapOpensWithoutTheProgram()
    {
        const QByteArray html = written("p.html");
        QVERIFY(!html.isEmpty());
        // The raw script element must not appear anywhere in the file's bytes.
        QVERIFY(!html.contains("<script>alert(1)</script>"));
        QWebEnginePage page;
        bool loaded = false, ok = false;
        // Load completion arrives asynchronously, and the two flags carry its result back to the
        // test.
        connect(&page, &QWebEnginePage::loadFinished, [&](bool success) {
            loaded = true;
            ok = success;
        });
        page.load(QUrl::fromLocalFile(dir.filePath("p.html")));
        QVERIFY(maptest::waitFor([&] { return loaded; }));
        QVERIFY(ok);
        // runJavaScript answers through a callback, so the helper waits for it. If the wait times
        // out, the helper returns an invalid QVariant.
        auto js = [&page](const QString &script) {
            QVariant value;
            bool done = false;
            page.runJavaScript(script, [&](const QVariant &v) {
                value = v;
                done = true;
            });
            maptest::waitFor([&] { return done; });
            return value;
        };
        // The Leaflet object L must exist when only the file is loaded, with nothing answering
        // behind the page.
        QCOMPARE(js("typeof L").toString(), QStringLiteral("object"));
        // All three sample pins are drawn as markers, the kind 3 pin included.
        QCOMPARE(js("document.querySelectorAll('.leaflet-marker-icon').length").toInt(), 3);
        // The hostile partner's window shows its text, and runs nothing.
        js("var "
           "n=0;map.eachLayer(function(l){if(l.getPopup&&l.getPopup()&&n++===1)l.openPopup();})");
        // The script above opens the popup of the second layer that has one; n++===1 holds only on
        // the second. That layer is the hostile partner's. Its text is "Kontrahent:" followed by
        // the hostile text, because <BR> adds no text and the escaped characters read back as the
        // original ones.
        QCOMPARE(js("document.querySelector('.leaflet-popup-content').textContent").toString(),
                 QStringLiteral("Kontrahent:") + hostile);
        // The popup holds no script element, so the hostile text stayed text.
        QCOMPARE(js("document.querySelectorAll('.leaflet-popup-content script').length").toInt(),
                 0);
    }

    // Streamed files keep the bytes of the whole documents written before,
    // whatever the texts hold.
    void streamedBytesAsBefore_data()
    {
        QTest::addColumn<QList<ExportPin>>("pins");
        // The sample covers partners, the kind 3 pin, an address and the hostile text.
        QTest::newRow("sample") << samplePins();
        QTest::newRow("none") << QList<ExportPin>{};
        // A kind 4 pin alone gives a CSV with only the header, GeoJSON with no features, and one
        // pin in the HTML list.
        QTest::newRow("office only") << QList<ExportPin>{{"", "", 4, 52.1, 21.0, "Firma"}};
        // These pins cover backslashes, quotes and control characters, lone surrogates (0xD800 and
        // 0xDFFF), an emoji, U+2028/U+2029 and "</script>" in the texts. They also cover numbers
        // with many digits, tiny values, 180 and negative zero, all of which must format exactly
        // as QJsonDocument and QString::number did.
        QTest::newRow("awkward texts") << QList<ExportPin>{
            {"A\"B\\C", QStringLiteral("tab\there\nline\r\x01\x1f end"), 1, -33.5, -70.25,
             QStringLiteral("</script><!-- \u2028\u2029 ") + QChar(0xD800) + "x"},
            {QStringLiteral("Żółć"), QString(QChar(0xDFFF)) + QStringLiteral("😀"), 0, 0, 180,
             QStringLiteral("Kontrahent:<BR>Żółć 😀")},
            {"NUM", "n", 2, 52.123456789012345, 1e-7, ""},
            {"INT", "i", 0, 50, -0.0, "i"},
            {"TINY", "t", 0, -1e-9, -0.0000004, "t"}};
    }
    void streamedBytesAsBefore()
    {
        QFETCH(QList<ExportPin>, pins);
        // The streamed CSV must equal the old CSV byte for byte, and the GeoJSON likewise on the
        // next line.
        QCOMPARE(tools::csvExport(pins), before::csv(pins));
        QCOMPARE(tools::geoJsonExport(pins), before::geoJson(pins));
        // For HTML, only the pins' script line is compared. On failure the message shows 400 bytes
        // from "var pins" onward.
        const QByteArray html = tools::htmlExport(pins, QStringLiteral("http://127.0.0.1:9/t.png"));
        const QByteArray expected = before::htmlPins(pins);
        QVERIFY2(html.contains(expected), html.mid(html.indexOf("var pins"), 400).constData());
        // Through the file as well.
        QString error;
        // Writing through exportPins with an empty tile URL must give exactly the in-memory
        // GeoJSON bytes.
        QVERIFY2(tools::exportPins(dir.filePath("s.geojson"), pins, QString(), &error),
                 qPrintable(error));
        QFile f(dir.filePath("s.geojson"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before::geoJson(pins));
        // The run's own pins (kept as UTF-8, written from it) give the same
        // bytes in every format.
        // (Addresses come to the run's pins from the partner table: none here.
        // The run keeps its texts as UTF-8, where a lone surrogate, which is
        // no text, becomes what Qt makes of it.)
        QList<ExportPin> bare = pins;
        webmap::PlacedPins placed;
        for (ExportPin &p : bare) {
            // The address fields are cleared on both sides, so the list path and the run path
            // start from the same data.
            p.postal = p.city = p.street = p.houseNo = QString();
            // The id is round-tripped through UTF-8 with the texts, so both sides hold the same
            // converted characters.
            for (QString *text : {&p.code, &p.name, &p.infoHtml, &p.id})
                *text = QString::fromUtf8(text->toUtf8());
            placed.append(p);
        }
        // All three kind flags are on and no directory or area is given, so every placed pin is
        // shown with the position it was placed at.
        const tools::ShownPins shown(placed, {true, true, true});
        // KML is compared here too, although no old writer exists for it: the list path and the
        // run path must agree.
        for (const auto format : {tools::ExportFormat::Csv, tools::ExportFormat::GeoJson,
                                  tools::ExportFormat::Kml, tools::ExportFormat::Html}) {
            QByteArray fromList, fromRun;
            QBuffer a(&fromList), b(&fromRun);
            QVERIFY(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
            QVERIFY(tools::writeExport(a, format, tools::PinList(bare), QString()));
            QVERIFY(tools::writeExport(b, format, shown, QString()));
            // d counts the common leading bytes. On a mismatch the message shows 80 bytes of the
            // list output in hex, starting 40 before the first difference and never before byte 0.
            // A difference at byte 100 shows bytes 60 to 139; one at byte 10 shows bytes 0 to 79.
            qsizetype d = 0;
            while (d < fromRun.size() && d < fromList.size() && fromRun[d] == fromList[d])
                ++d;
            QVERIFY2(fromRun == fromList, fromList.mid(qMax<qsizetype>(0, d - 40), 80).toHex(' '));
        }
    }

    // What the kind filters (and an area's filter) hide stays out; offices
    // always come; a corrected position (the directory's, found by the
    // partner's id) replaces the one the run placed.
    void shownPinsFollowFiltersAndCorrections()
    {
        // The fields are code, name, kind, lat, lng, info and id. The office of kind 3 has no id.
        const webmap::PlacedPins placed{{"K1", "Klient", 0, 50, 19, "k1", "1"},
                                        {"", "", 3, 51, 20, "biuro"},
                                        {"C1", "Konkurent", 1, 52, 21, "c1", "2"},
                                        {"B1", "Oba", 2, 53, 22, "b1", "3"}};
        // The office's empty code is shown as "biuro", so the expected lists stay readable.
        auto codes = [](const tools::PinSource &pins) {
            QStringList out;
            for (qsizetype i = 0; i < pins.size(); ++i)
                out << (pins.at(i).code.isEmpty() ? QStringLiteral("biuro") : pins.at(i).code);
            return out;
        };
        // The compact store gives back what it was given.
        const webmap::PlacedPins odd{
            {QStringLiteral("Ż1"), QStringLiteral("\U0001F600 \"x\"\n"), 2, -33.5, 180, {}, "77"}};
        // Indexing the compact store builds a full PlacedPin from what it keeps.
        const webmap::PlacedPin back = odd.at(0);
        QCOMPARE(back.code, QStringLiteral("Ż1"));
        QCOMPARE(back.name, QStringLiteral("\U0001F600 \"x\"\n"));
        // An info given as {} comes back empty, and the id is kept as given.
        QVERIFY(back.infoHtml.isEmpty());
        QCOMPARE(back.id, QStringLiteral("77"));
        QCOMPARE(back.kind, 2);
        QCOMPARE(back.lat, -33.5);
        QCOMPARE(back.lng, 180.0);
        QCOMPARE(placed.at(3).infoHtml, QStringLiteral("b1"));
        // id(i) reads one pin's id by index without building the whole pin.
        QCOMPARE(placed.id(2), QStringLiteral("2"));

        // The order of the placed pins is kept. The office of kind 3 is shown under every
        // combination of flags.
        QCOMPARE(codes(tools::ShownPins(placed, {true, true, true})),
                 (QStringList{"K1", "biuro", "C1", "B1"}));
        // The three flags govern kinds 0, 1 and 2 in that order. With only the middle flag on, C1
        // (kind 1) is the only partner left and B1 (kind 2) is hidden.
        QCOMPARE(codes(tools::ShownPins(placed, {false, true, false})),
                 (QStringList{"biuro", "C1"}));
        QCOMPARE(codes(tools::ShownPins(placed, {false, false, false})), (QStringList{"biuro"}));
        // The area lets through only the partners whose ids are in the set. The office has no id
        // and still comes.
        const QSet<QString> area{"2", "3"};
        QCOMPARE(codes(tools::ShownPins(placed, {true, true, true}, nullptr, &area)),
                 (QStringList{"biuro", "C1", "B1"}));
        // The area and the kind flags both apply: C1 is inside the area but its kind is off.
        QCOMPARE(codes(tools::ShownPins(placed, {true, false, true}, nullptr, &area)),
                 (QStringList{"biuro", "B1"}));

        webmap::PartnerDirectory directory;
        // The partner rows hold id, code, name, kind, lat and lng as text; the second list holds
        // the markers by index. Marker 2 is then moved to 52.5, 21.5.
        directory.build(
            {{"1", "K1", "Klient", "0", "50", "19"}, {"2", "C1", "Konkurent", "1", "52", "21"}},
            {{0, 50, 19}, {3, 51, 20}, {1, 52, 21}, {2, 53, 22}});
        directory.setMarkerPosition(2, 52.5, 21.5);
        const tools::ShownPins shown(placed, {true, true, true}, &directory);
        // Pin 2 (C1) takes the directory's corrected position. Pin 0 keeps its own, and so does
        // pin 3, which has no partner row.
        QCOMPARE(shown.at(2).lat, 52.5);
        QCOMPARE(shown.at(2).lng, 21.5);
        QCOMPARE(shown.at(0).lat, 50.0);
        QCOMPARE(shown.at(3).lat, 53.0);
    }

    void failureSaysWhy()
    {
        QString error;
        // The directory "brak" does not exist in the temporary directory, so the file cannot be
        // opened.
        QVERIFY(!tools::exportPins(dir.filePath("brak/p.kml"), samplePins(), QString(), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku")), qPrintable(error));
        // The same error string is reused, and the second failure overwrites it with the message
        // for an unknown format.
        QVERIFY(!tools::exportPins(dir.filePath("p.xlsx"), samplePins(), QString(), &error));
        QVERIFY(error.startsWith(QStringLiteral("Nieznany format pliku")));
    }
};

MAP_TEST_MAIN(TestMapExport)
#include "test_mapexport.moc"
