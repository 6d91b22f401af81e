// The interactive map page in Qt WebEngine, driven through the bridge: its
// document, its views, the marker images, the shared info window, script
// literals read back from the page, and failing calls.

#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "text/Escape.h"
#include "ui/Messages.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace webmap;

// One map page from maptest::mapPage() serves every test. The loopback server provides the tiles
// and lets tests check that placing markers sends no geocoding query.
class TestMapPage : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    // Created in initTestCase() and deleted in cleanupTestCase().
    QWebEngineView *view = nullptr;
    // Must stay empty in literalsReadBackUnchanged(): reading the field back reports nothing.
    ui::RecordingSink sink;

    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    // Markers are drawn after they are put on the map. This is true once the drawn count equals
    // markersArray.length.
    static bool markersPlacedAll()
    {
        return js(QStringLiteral("markersPlaced() === markersArray.length")).toBool();
    }
    // The view as "lat,lng,zoom".
    static QString viewText()
    {
        // Four decimals keep the text stable; the starting view reads "52.0000,19.5000,10".
        return js(QStringLiteral("map.getCenter().lat.toFixed(4)+','+map.getCenter().lng.toFixed(4)"
                                 "+','+map.getZoom()"))
            .toString();
    }
    // Builds one codeAddress3 call with a fixed address, the given position, marker code and
    // description, and colour 1.
    static QString placeCall(const QString &n, const QString &e, const QString &code,
                             const QString &desc = QStringLiteral("x"))
    {
        return codeAddress3Call(QStringLiteral("\"a\""), desc, n, e, code, ColorToHtml(1));
    }

  private slots:
    void initTestCase()
    {
        ui::setSink(&sink);
        QVERIFY(server.start());
        view = new QWebEngineView;
        view->resize(900, 700);
        view->show();
        MapSettings s;
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = server.url();
        maptest::showMapPage(view, s);
        // The page must exist before the script below can be queued on it.
        QVERIFY(maptest::mapPage());
        // Calls made before the page has loaded wait for it.
        maptest::runScript(
            QStringLiteral("window.callBeforeLoad = [typeof initialize, map !== null]"));
    }

    void cleanupTestCase()
    {
        delete view;
        ui::setSink(nullptr);
    }

    void callMadeBeforeLoadRanOnThePage()
    {
        QCOMPARE(js(QStringLiteral("window.callBeforeLoad")).toList(),
                 (QVariantList{QStringLiteral("function"), true}));
        // The view still shows the map page and not some other document.
        QVERIFY(maptest::mapPage()->showsMapPage());
    }

    void initialViewIsPolandAtZoom10()
    {
        // The starting zoom is 10, while ClearMarkers() resets the view to zoom 7.
        QCOMPARE(viewText(), QStringLiteral("52.0000,19.5000,10"));
    }

    void documentStructure()
    {
        // The document has no doctype; MapPageHtml() likewise starts directly with <html>.
        QCOMPARE(js(QStringLiteral("document.doctype === null")).toBool(), true);
        QCOMPARE(
            js(QStringLiteral("document.querySelector('meta[name=viewport]').content")).toString(),
            QStringLiteral("initial-scale=1.0, user-scalable=yes"));
        QCOMPARE(js(QStringLiteral("document.body.getAttribute('onload')")).toString(),
                 QStringLiteral("initialize()"));
        // The body holds exactly two elements, the map canvas and the hidden result field, in that
        // order.
        QCOMPARE(js(QStringLiteral("[...document.body.children].map(e => e.tagName + '#' + e.id)"
                                   ".join(' ')"))
                     .toString(),
                 QStringLiteral("DIV#map_canvas INPUT#result"));
        const QString html = MapPageHtml();
        QVERIFY(html.startsWith(QLatin1String("<html>")));
        QVERIFY(html.contains(
            QLatin1String("<div id=\"map_canvas\" style=\"width:100%; height:100%\"></div>")));
        QVERIFY(html.contains(QLatin1String("<input type=\"hidden\" id=\"result\" value=\"\">")));
        // The canvas fills the whole window height.
        QCOMPARE(js(QStringLiteral("document.getElementById('map_canvas').offsetHeight === "
                                   "window.innerHeight"))
                     .toBool(),
                 true);
        QCOMPARE(js(QStringLiteral("document.getElementById('result').type")).toString(),
                 QStringLiteral("hidden"));
        // Every script comes from the program's resources.
        QCOMPARE(js(QStringLiteral("[...document.scripts].filter(s => s.src && "
                                   "!s.src.startsWith('qrc:')).length"))
                     .toInt(),
                 0);
        // The page functions the program calls by name; each must be defined as a function.
        const QStringList functions = {
            "initialize",  "ClearMarkers", "codeAddress2", "codeAddress3", "PutMarker",
            "codeAddress", "GotoLatLng",   "AddCircle",    "TrafficOn",    "TrafficOff",
            "BicyclingOn", "BicyclingOff", "StreetViewOn", "StreetViewOff"};
        for (const QString &f : functions)
            QVERIFY2(js(QStringLiteral("typeof ") + f).toString() == QLatin1String("function"),
                     qPrintable(f));
        // The tile source's attribution is shown.
        QVERIFY(js(QStringLiteral("document.querySelector('.leaflet-control-attribution')"
                                  ".textContent"))
                    .toString()
                    .contains(QLatin1String("OpenStreetMap")));
        // Only the map data's source is a link; the map library is named
        // without one.
        QCOMPARE(js(QStringLiteral("[...document.querySelectorAll('.leaflet-control-attribution "
                                   "a')].map(a => a.href).join(' ')"))
                     .toString(),
                 QStringLiteral("https://www.openstreetmap.org/copyright"));
        QVERIFY(js(QStringLiteral("document.querySelector('.leaflet-control-attribution')"
                                  ".textContent"))
                    .toString()
                    .startsWith(QLatin1String("Leaflet")));
    }

    void resultFieldEmptyAtLoad()
    {
        QCOMPARE(GetElementAttribute(view->page(), QStringLiteral("input"),
                                     QStringLiteral("result"), QStringLiteral("value")),
                 QString());
    }

    // Codes 0, 1 and 2 give pins 32 wide, and codes 3 and 4 give office pictures 54 wide. Any
    // other code, empty included, falls back to the red pin.
    void markerCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("width");
        QTest::newRow("0 red") << "0"
                               << "pin_red.svg" << 32;
        QTest::newRow("1 orange") << "1"
                                  << "pin_orange.svg" << 32;
        QTest::newRow("2 blue") << "2"
                                << "pin_blue.svg" << 32;
        QTest::newRow("3 kvx") << "3"
                               << "office_kvx.svg" << 54;
        QTest::newRow("4 firma") << "4"
                                 << "office_firma.svg" << 54;
        QTest::newRow("empty") << ""
                               << "pin_red.svg" << 32;
        QTest::newRow("5") << "5"
                           << "pin_red.svg" << 32;
        QTest::newRow("x") << "x"
                           << "pin_red.svg" << 32;
    }
    void markerCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, picture);
        QFETCH(int, width);
        // Each row starts from an empty map, so markerElement(0) is this row's marker.
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        maptest::runScript(placeCall(QStringLiteral("51"), QStringLiteral("20"), code));
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        const QString img = QStringLiteral("markerElement(0)");
        // The image must have finished loading before naturalWidth and its size are read.
        QVERIFY(maptest::waitFor([&] { return js(img + QStringLiteral(".complete")).toBool(); }));
        QCOMPARE(js(img + QStringLiteral(".src")).toString(),
                 QStringLiteral("qrc:/zorvik/map/icons/") + picture);
        // The picture is there (drawn from the resources) and has its size and anchor.
        QVERIFY(js(img + QStringLiteral(".naturalWidth")).toInt() > 0);
        // Every picture is 37 high and placed with the same margins; for code 3 the text reads
        // "54x37 -16px,-37px".
        QCOMPARE(js(img + QStringLiteral(".offsetWidth + 'x' + ") + img +
                    QStringLiteral(".offsetHeight + ' ' + ") + img +
                    QStringLiteral(".style.marginLeft + ',' + ") + img +
                    QStringLiteral(".style.marginTop"))
                     .toString(),
                 QStringLiteral("%1x37 -16px,-37px").arg(width));
    }

    void codeAddress3PlacesWithoutMovingAndReturnsEmpty()
    {
        // A fixed view and a prefilled field let the test show that codeAddress3 changes neither.
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        maptest::runScript(QStringLiteral("map.setView([50, 20], 9, {animate: false})"));
        maptest::runScript(
            QStringLiteral("document.getElementById('result').value = 'poprzednia'"));
        const QString before = viewText();
        const QVariant returned =
            js(placeCall(QStringLiteral("50.5"), QStringLiteral("19.25"), QStringLiteral("0")));
        // codeAddress3 returns an empty string at once.
        QCOMPARE(returned.toString(), QString());
        // The type check tells an empty string apart from an invalid QVariant such as undefined or
        // null would give.
        QCOMPARE(returned.typeId(), QMetaType::QString);
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        // The marker is placed at exactly the given coordinates.
        QCOMPARE(js(QStringLiteral("markersArray[0].getLatLng().lat + ':' + "
                                   "markersArray[0].getLatLng().lng"))
                     .toString(),
                 QStringLiteral("50.5:19.25"));
        QCOMPARE(viewText(), before);
        QCOMPARE(GetElementAttribute(view->page(), QStringLiteral("input"),
                                     QStringLiteral("result"), QStringLiteral("value")),
                 QStringLiteral("poprzednia"));
        // Placing by coordinates sends no geocoding query.
        QCOMPARE(server.queries(), QStringList());
    }

    void clearMarkersRemovesAllAndResetsView()
    {
        maptest::runScript(
            placeCall(QStringLiteral("53"), QStringLiteral("18"), QStringLiteral("1")));
        // AddCircle takes its centre as strings.
        maptest::runScript(QStringLiteral("AddCircle(\"52.2\",\"21.0\")"));
        // The view is moved away so the reset can be seen.
        maptest::runScript(QStringLiteral("map.setView([54, 17], 12, {animate: false})"));
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        QVERIFY(
            js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt() >
            0);
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // ClearMarkers() resets the view to 52, 19.5 at zoom 7.
        QCOMPARE(viewText(), QStringLiteral("52.0000,19.5000,7"));
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(),
            0);
        // The circle is removed together with the markers.
        QCOMPARE(js(QStringLiteral("map.hasLayer(circle)")).toBool(), false);
        // On an empty map it only resets the view.
        maptest::runScript(QStringLiteral("map.setView([49, 22], 5, {animate: false})"));
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        QCOMPARE(viewText(), QStringLiteral("52.0000,19.5000,7"));
    }

    void oneInfoWindowAtATime()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        maptest::runScript(placeCall(QStringLiteral("52"), QStringLiteral("18"),
                                     QStringLiteral("0"),
                                     QStringLiteral("Kontrahent:<BR>(A) Alfa")));
        // The description holds an entity-escaped tag. It must show as text and never become an
        // element.
        maptest::runScript(placeCall(QStringLiteral("52"), QStringLiteral("21"),
                                     QStringLiteral("2"),
                                     QStringLiteral("Kontrahent:<BR>(B) &lt;img src=x&gt;")));
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        maptest::runScript(QStringLiteral("markerElement(0).click()"));
        // The description is inserted as HTML, so the parser turns <BR> into <br>.
        QCOMPARE(js(QStringLiteral("document.querySelector('.leaflet-popup-content').innerHTML"))
                     .toString(),
                 QStringLiteral("Kontrahent:<br>(A) Alfa"));
        maptest::runScript(QStringLiteral("markerElement(1).click()"));
        // Clicking the second marker replaces the first window, so only one window is ever open.
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.leaflet-popup').length")).toInt(),
                 1);
        // The entities show as literal text, and no img element is created.
        QCOMPARE(js(QStringLiteral("document.querySelector('.leaflet-popup-content').textContent"))
                     .toString(),
                 QStringLiteral("Kontrahent:(B) <img src=x>"));
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('.leaflet-popup-content img').length"))
                .toInt(),
            0);
    }

    // The end of a run: every pin in view, unless the user has moved the map
    // since the markers were cleared.
    void fitToMarkers_data()
    {
        QTest::addColumn<bool>("userMoves");
        QTest::newRow("map left alone") << false;
        QTest::newRow("moved by the user") << true;
    }

    void fitToMarkers()
    {
        QFETCH(bool, userMoves);
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // The four pins lie far apart, so a fitted view needs a wide zoom.
        const QList<QPair<QString, QString>> pins = {
            {QStringLiteral("50.061"), QStringLiteral("19.937")}, // Kraków
            {QStringLiteral("54.352"), QStringLiteral("18.646")}, // Gdańsk
            {QStringLiteral("53.428"), QStringLiteral("14.553")}, // Szczecin
            {QStringLiteral("50.264"), QStringLiteral("23.892")}, // Zamość area
        };
        for (const auto &pin : pins)
            maptest::runScript(placeCall(pin.first, pin.second, QStringLiteral("0")));
        // A bare map.setView counts as the user moving the map; programMove() is used where a move
        // must count as the program's.
        if (userMoves)
            maptest::runScript(QStringLiteral("map.setView([51, 21], 9, {animate: false})"));
        const QString before = viewText();
        // fitToMarkers() fits the view only while the user has not moved the map since the markers
        // were cleared.
        maptest::mapPage()->fitToMarkers();
        if (userMoves) {
            QCOMPARE(viewText(), before);
            return;
        }
        for (const auto &pin : pins)
            QVERIFY2(
                js(QStringLiteral("map.getBounds().contains([%1, %2])").arg(pin.first, pin.second))
                    .toBool(),
                qPrintable(pin.first + QLatin1Char(',') + pin.second));
        // Not zoomed out further than needed.
        QVERIFY(js(QStringLiteral("map.getZoom()")).toInt() >= 6);
        // The next run fits again.
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // ClearMarkers() clears the moved-by-user mark, so the next run is fitted again.
        QVERIFY(!js(QStringLiteral("mapMovedByUser()")).toBool());
    }

    void showPartnerCentresAndOpensItsInfoWindow()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        maptest::runScript(placeCall(QStringLiteral("50.061"), QStringLiteral("19.937"),
                                     QStringLiteral("3"), QStringLiteral("(KVX) Biuro")));
        // The result is false with only an office pin on the map.
        QVERIFY(!maptest::mapPage()->showPartner()); // the office is no partner
        maptest::runScript(placeCall(QStringLiteral("54.352"), QStringLiteral("18.646"),
                                     QStringLiteral("1"),
                                     QStringLiteral("Kontrahent:<BR>(BETA) Beta")));
        // The result is true once a partner marker is present.
        QVERIFY(maptest::mapPage()->showPartner());
        // Only the first four characters are compared, for example "54.3" out of "54.35,18.65",
        // which allows a small offset of the centre.
        QCOMPARE(js(QStringLiteral("map.getCenter().lat.toFixed(2)+','+map.getCenter().lng."
                                   "toFixed(2)"))
                     .toString()
                     .left(4),
                 QStringLiteral("54.3"));
        QVERIFY(js(QStringLiteral("map.getBounds().contains([54.352, 18.646])")).toBool());
        // Zoom 14 or closer, with the partner's window open and showing its description.
        QVERIFY(js(QStringLiteral("map.getZoom()")).toInt() >= 14);
        QCOMPARE(js(QStringLiteral("document.querySelector('.leaflet-popup-content').innerHTML"))
                     .toString(),
                 QStringLiteral("Kontrahent:<br>(BETA) Beta"));
    }

    // A partner just north of the office, whose picture is larger, lies above it.
    void partnerPinsLieAboveTheOffice()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // The two points are 0.0001 of latitude apart. At zoom 17 their pictures overlap.
        maptest::runScript(QStringLiteral("map.setView([50.061, 19.937], 17, {animate: false})"));
        maptest::runScript(
            placeCall(QStringLiteral("50.061"), QStringLiteral("19.937"), QStringLiteral("3")));
        maptest::runScript(
            placeCall(QStringLiteral("50.0611"), QStringLiteral("19.937"), QStringLiteral("0")));
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        // The partner pin has the higher z-index of the two.
        QVERIFY(js(QStringLiteral("Number(markerElement(1).style.zIndex) > "
                                  "Number(markerElement(0).style.zIndex)"))
                    .toBool());
        // The pin is what a click at its point reaches.
        QVERIFY(js(QStringLiteral("(function () { var r = markerElement(1).getBoundingClientRect();"
                                  "return document.elementFromPoint(r.left + r.width / 2, "
                                  "r.top + r.height / 2) === markerElement(1); })()"))
                    .toBool());
    }

    void literalsReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << "O'Brien";
        QTest::newRow("double quote") << "\"Polna\" 5";
        QTest::newRow("backslash") << "C:\\\\x\\";
        // A literal backslash-u sequence and backslash-n must come back as text, not as the
        // characters they look like.
        QTest::newRow("escape lookalike") << "\\u0041\\n";
        QTest::newRow("crlf") << "ul. Długa\r\n5\n6\r";
        QTest::newRow("separators") << QString::fromUtf16(u"a\u2028b\u2029c");
        QTest::newRow("script end") << "</script><script>alert(1)</script>";
        QTest::newRow("breakout single") << "');alert(1);//";
        QTest::newRow("breakout double") << "\");alert(1);//";
        QTest::newRow("template") << "${alert(1)}`";
        QTest::newRow("html") << "<img src=x onerror=alert(1)>";
        QTest::newRow("polish and percent") << "Zażółć gęślą jaźń 100% %s";
    }
    void literalsReadBackUnchanged()
    {
        QFETCH(QString, text);
        // Each text is written once in a single-quoted literal and once in a double-quoted one.
        // The page assigns it and the field must read back the same string.
        for (const QChar quote : {QChar(u'\''), QChar(u'"')}) {
            maptest::runScript(QStringLiteral("document.getElementById('result').value = ") +
                               escape::scriptLiteral(text, quote));
            QCOMPARE(GetElementAttribute(view->page(), QStringLiteral("input"),
                                         QStringLiteral("result"), QStringLiteral("value")),
                     text);
        }
        // Nothing was reported to the user during the round trips.
        QCOMPARE(sink.messages, QStringList());
    }

    void failingCallRaisesError()
    {
        // runScript() only queues the call; the error comes when the queue is flushed.
        maptest::runScript(QStringLiteral("noSuchFunction()"));
        QVERIFY_THROWS_EXCEPTION(ScriptError, maptest::mapPage()->flush());
        // A thrown exception in a page function, seen at the next call.
        maptest::runScript(QStringLiteral("(function(){ throw new Error('zepsute'); })()"));
        try {
            maptest::mapPage()->flush();
            QFAIL("no error raised");
        } catch (const ScriptError &e) {
            // The ScriptError message carries the text the page threw.
            QVERIFY(QString::fromStdString(e.what()).contains(QLatin1String("zepsute")));
        }
        // A syntax error fails as well, and the calls sent with it still run.
        maptest::runScript(QStringLiteral("window.beforeBad = 1"));
        // An unfinished call is a syntax error.
        maptest::runScript(QStringLiteral("codeAddress3('a',"));
        QVERIFY_THROWS_EXCEPTION(ScriptError, maptest::mapPage()->flush());
        // The call queued before the bad one still ran.
        QCOMPARE(js(QStringLiteral("window.beforeBad")).toInt(), 1);
        // After the errors have been raised, the queue works normally again.
        maptest::runScript(QStringLiteral("window.afterErrors = 1"));
        maptest::mapPage()->flush();
        QCOMPARE(js(QStringLiteral("window.afterErrors")).toInt(), 1);
    }

    void callsRunInOrderAndPinsApartStandAlone_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<bool>("apart");
        // Spacing 1 keeps pins apart at zoom 7; spacing 0.05 puts them on top of each other.
        QTest::newRow("farther apart than clusters join") << 1.0 << true;
        QTest::newRow("close together") << 0.05 << false;
    }
    void callsRunInOrderAndPinsApartStandAlone()
    {
        QFETCH(double, spacing);
        QFETCH(bool, apart);
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // 12 columns and 10 rows, at zoom 7 some 65 pixels apart (spacing 1).
        const int n = 120;
        for (int i = 0; i < n; ++i)
            maptest::runScript(placeCall(QString::number(49.9 + (i % 10) * 0.43 * spacing),
                                         QString::number(15.4 + (i / 10) * 0.72 * spacing),
                                         QString::number(i % 3), QString::number(i)));
        QVERIFY(maptest::waitFor([] { return markersPlacedAll(); }));
        // The infos read "0,1,...,119", so the calls were placed in the order they were sent.
        QCOMPARE(js(QStringLiteral("markersArray.map(m => m.info).join(',') === "
                                   "Array.from({length: %1}, (_, i) => String(i)).join(',')")
                        .arg(n))
                     .toBool(),
                 true);
        // Placing markers leaves the view at the zoom-7 reset of ClearMarkers().
        QCOMPARE(viewText(), QStringLiteral("52.0000,19.5000,7"));
        // Counts pin images that lie wholly inside the canvas.
        const int pinsInView =
            js(QStringLiteral("(() => { const v = document.getElementById('map_canvas')"
                              ".getBoundingClientRect(); return [...document.querySelectorAll("
                              "'img.leaflet-marker-icon')].filter(e => { const r = "
                              "e.getBoundingClientRect(); return r.left >= v.left && r.right "
                              "<= v.right && r.top >= v.top && r.bottom <= v.bottom; })"
                              ".length; })()"))
                .toInt();
        const int clusters =
            js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt();
        if (apart) {
            // Whatever the size of the data set, pins apart show each on its own.
            QCOMPARE(pinsInView, n);
            for (const char *colour : {"red", "orange", "blue"})
                QCOMPARE(js(QStringLiteral("document.querySelectorAll('img[src$=\"pin_%1.svg\"]')"
                                           ".length")
                                .arg(QLatin1String(colour)))
                             .toInt(),
                         n / 3);
            QCOMPARE(clusters, 0);
        } else {
            // Even a small data set joins pins that would cover each other.
            QVERIFY(clusters > 0);
            // The counts shown on the clusters plus the lone pins add up to all 120 markers.
            QCOMPARE(js(QStringLiteral("[...document.querySelectorAll('.marker-cluster')].reduce("
                                       "(sum, e) => sum + Number(e.textContent), 0) + "
                                       "document.querySelectorAll('img.leaflet-marker-icon')"
                                       ".length"))
                         .toInt(),
                     n);
        }
    }

    void manyMarkersAreClustered()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        const int n = 5000;
        // A grid of 100 rows and 50 columns: latitudes 49.5 to 53.46 and longitudes 15.5 to 24.32.
        for (int i = 0; i < n; ++i)
            maptest::runScript(placeCall(
                QString::number(49.5 + (i % 100) * 0.04), QString::number(15.5 + (i / 100) * 0.18),
                QString::number(i % 3), QStringLiteral("Kontrahent:<BR>(K%1)").arg(i)));
        // As at the end of a plot run: everything put is on the map at once.
        QCOMPARE(js(QStringLiteral("placeMarkersNow()")).toInt(), n);
        QCOMPARE(js(QStringLiteral("markersPlaced()")).toInt(), n);
        QVERIFY(js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt() >
                0);
        // Clustering keeps the number of drawn pins below 1000.
        QVERIFY(
            js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt() <
            1000);
        // The whole set lies in the view: the clusters' counts and the pins
        // standing alone add up to every marker, each counted once.
        QCOMPARE(js(QStringLiteral("[...document.querySelectorAll('.marker-cluster')].reduce("
                                   "(sum, e) => sum + Number(e.textContent), 0) + "
                                   "document.querySelectorAll('img.leaflet-marker-icon').length"))
                     .toInt(),
                 n);

        // A click on a cluster zooms in on it.
        maptest::runScript(QStringLiteral("window.moved = false; map.once('moveend', () => "
                                          "window.moved = true);"
                                          "document.querySelector('.marker-cluster').click()"));
        QVERIFY(maptest::waitFor([] { return js(QStringLiteral("window.moved")).toBool(); }));
        QVERIFY(js(QStringLiteral("map.getZoom()")).toInt() > 7);

        // Close in, every marker stands alone, and a click on its pin opens
        // the one info window with its text.
        const QStringList colours = {QStringLiteral("red"), QStringLiteral("orange"),
                                     QStringLiteral("blue")};
        // 1234 % 3 = 1 gives orange, 4320 % 3 = 0 gives red, and 2 gives blue.
        for (const int k : {1234, 4320, 2}) {
            // At zoom 16 on the marker itself, no cluster remains in view.
            maptest::runScript(
                QStringLiteral("map.setView(markersArray[%1].getLatLng(), 16, {animate: false})")
                    .arg(k));
            QCOMPARE(
                js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt(),
                0);
            QCOMPARE(js(QStringLiteral("markerElement(%1).src").arg(k)).toString(),
                     QStringLiteral("qrc:/zorvik/map/icons/pin_%1.svg").arg(colours.at(k % 3)));
            maptest::runScript(QStringLiteral("markerElement(%1).click()").arg(k));
            QCOMPARE(
                js(QStringLiteral("document.querySelector('.leaflet-popup-content').innerHTML"))
                    .toString(),
                QStringLiteral("Kontrahent:<br>(K%1)").arg(k));
            QCOMPARE(
                js(QStringLiteral("document.querySelectorAll('.leaflet-popup').length")).toInt(),
                1);
        }

        maptest::runScript(QStringLiteral("ClearMarkers()"));
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(),
            0);
        // ClearMarkers() also closes the info window and sets the placed count back to 0.
        QCOMPARE(js(QStringLiteral("infowindow.isOpen()")).toBool(), false);
        QCOMPARE(js(QStringLiteral("markersPlaced()")).toInt(), 0);
    }

    void layersAndControls()
    {
        // No traffic or bicycle tile address is set: the switches do nothing.
        maptest::runScript(
            QStringLiteral("TrafficOn(); BicyclingOn(); TrafficOff(); BicyclingOff()"));
        // The control starts off; StreetViewOn() turns it on and adds exactly one element.
        QCOMPARE(js(QStringLiteral("map.options.streetViewControl")).toBool(), false);
        maptest::runScript(QStringLiteral("StreetViewOn()"));
        QCOMPARE(js(QStringLiteral("[map.options.streetViewControl, "
                                   "document.querySelectorAll('.zk-streetview').length]"))
                     .toList(),
                 (QVariantList{true, 1}));
        maptest::runScript(QStringLiteral("StreetViewOff()"));
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.zk-streetview').length")).toInt(),
                 0);
        // An editable circle of 100 km; dragging its radius handle reaches an
        // element "rad" (kilometres) when the page has one.
        maptest::runScript(
            QStringLiteral("var r = document.createElement('input'); r.id = 'rad';"
                           "document.body.appendChild(r); AddCircle(\"52\",\"19.5\")"));
        // The new circle's radius is 100000 metres, and its handle is on the map.
        QCOMPARE(
            js(QStringLiteral("[circle.getRadius(), map.hasLayer(circle.radiusHandle)]")).toList(),
            (QVariantList{100000, true}));
        // One degree of longitude at latitude 52 is about 111320 × cos 52° ≈ 68535 m. 150000 m is
        // therefore about 2.19°, and the handle is moved 150 km east of the centre.
        maptest::runScript(QStringLiteral(
            "var h = circle.radiusHandle;"
            "h.setLatLng(L.latLng(52, 19.5 + 150000 / (111320 * Math.cos(52 * Math.PI / 180))));"
            "h.fire('drag')"));
        // After the drag the radius is 150 km, and "rad" holds the same figure in kilometres.
        QCOMPARE(js(QStringLiteral("Math.round(circle.getRadius() / 1000) + ' ' + "
                                   "Math.round(document.getElementById('rad').value)"))
                     .toString(),
                 QStringLiteral("150 150"));
        // The helper element is removed so that later tests do not find "rad".
        maptest::runScript(
            QStringLiteral("ClearMarkers(); document.getElementById('rad').remove()"));
    }

    // The page reports to the program through its bridge: a click on the map
    // while point picking is on, and a marker dragged; a position off the
    // globe never reaches a listener.
    void pageChannelEvents()
    {
        PageBridge *bridge = maptest::mapPage()->bridge();
        QSignalSpy picked(bridge, &PageBridge::pointPickedOnMap);
        QSignalSpy moved(bridge, &PageBridge::markerMoved);
        // The page's bridge object connects asynchronously; events sent before it exists could be
        // lost.
        QVERIFY(
            maptest::waitFor([] { return js(QStringLiteral("pageBridge !== null")).toBool(); }));
        // This click comes while point picking is off, so it must not be reported.
        maptest::runScript(QStringLiteral("map.fire('click', {latlng: L.latLng(52.5, 19.25)})"));
        maptest::runScript(QStringLiteral("setPointPicking(true)"));
        maptest::runScript(QStringLiteral("map.fire('click', {latlng: L.latLng(52.5, 19.25)})"));
        maptest::runScript(QStringLiteral("notifyMarkerDragged(3, 50.1, 20.2)"));
        // Latitude 91 is off the globe and never reaches a listener.
        maptest::runScript(QStringLiteral("notifyMarkerDragged(4, 91, 20.2)"));
        maptest::runScript(QStringLiteral("setPointPicking(false)"));
        QVERIFY(maptest::waitFor([&] { return picked.count() == 1 && moved.count() == 1; }));
        QCOMPARE(picked.at(0).at(0).toDouble(), 52.5);
        QCOMPARE(picked.at(0).at(1).toDouble(), 19.25);
        QCOMPARE(moved.at(0).at(0).toInt(), 3);
        QCOMPARE(moved.at(0).at(1).toDouble(), 50.1);
        // Nothing more arrives.
        maptest::mapPage()->flush();
        QTest::qWait(50);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(moved.count(), 1);
    }

    // When the page's process ends, every wait on the page ends with an error
    // instead of waiting forever, and the page is loaded afresh for the next
    // run.
    void renderProcessEndIsAnError()
    {
        WebMapPage *page = maptest::mapPage();
        // Nothing is left queued, so the failures below come only from the ended process.
        page->flush();
        QSignalSpy ended(page, &WebMapPage::renderProcessTerminated);
        const qint64 pid = page->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QVERIFY(testsupport::killProcess(pid));
        QVERIFY(maptest::waitFor([&] { return ended.count() == 1; }));
        QVERIFY(page->renderProcessEnded());
        // Calls on the ended page throw instead of waiting forever.
        QVERIFY_THROWS_EXCEPTION(ScriptError, page->clearMarkers());
        QVERIFY_THROWS_EXCEPTION(ScriptError, page->takeResult());
        // The signal carries the message meant for the user.
        QVERIFY(ended.at(0).at(0).toString().contains(QStringLiteral("Proces przeglądarki")));

        // ensureMapPage() loads the page afresh, after which calls work again.
        page->ensureMapPage();
        QVERIFY(!page->renderProcessEnded());
        page->clearMarkers();
        // After the reload nothing is queued, so no marker is placed.
        QCOMPARE(page->placeQueuedMarkers(), 0);
        QCOMPARE(js(QStringLiteral("typeof codeAddress2")).toString(), QStringLiteral("function"));
    }

    // A position found only with a shorter address form is drawn lighter.
    void approximatePinsAreLighter()
    {
        WebMapPage *page = maptest::mapPage();
        page->clearMarkers();
        // The fields in order are n, e, markerCode, description, approximate and text.
        webmap::StoredMarker exact{QStringLiteral("50.1"),
                                   QStringLiteral("19.9"),
                                   QStringLiteral("0"),
                                   QStringLiteral("dokładny"),
                                   false,
                                   {}};
        webmap::StoredMarker approx{QStringLiteral("50.2"),
                                    QStringLiteral("20.1"),
                                    QStringLiteral("1"),
                                    QStringLiteral("przybliżony"),
                                    true,
                                    {}};
        page->putMarkers({exact, approx});
        // Both stored markers are placed.
        QCOMPARE(page->placeQueuedMarkers(), 2);
        // Close enough in for the two to stand apart.
        js(QStringLiteral("programMove(function(){map.setView([50.15,20.0],11,{animate:false})})"));
        QCOMPARE(
            js(QStringLiteral("[!!markersArray[0].approx, !!markersArray[1].approx]")).toList(),
            (QVariantList{false, true}));
        // The approximate pin is drawn at opacity 0.55, the exact one at 1.
        QCOMPARE(js(QStringLiteral("[drawn.get('p0').options.opacity, "
                                   "drawn.get('p1').options.opacity]"))
                     .toList(),
                 (QVariantList{1, 0.55}));
    }

    // A list of markers goes to the page as JSON inside a script string: any
    // character of a partner's data arrives as it was, built here or before.
    void markerListTextsArriveWhole()
    {
        WebMapPage *page = maptest::mapPage();
        page->clearMarkers();
        // One text holding quotes, backslashes, a script end tag, control and line-separator
        // characters, Polish letters and an emoji.
        const QString info = QStringLiteral("O'Brien \"Bar\" C:\\dir\\</script>\t\r\n"
                                            "\u2028\u2029 ąę 😀 \x01 <BR>koniec");
        webmap::StoredMarker plain{
            QStringLiteral("50.1"), QStringLiteral("19.9"), QStringLiteral("2"), info, false, {}};
        webmap::StoredMarker built = plain;
        built.approximate = true;
        built.description = info + QStringLiteral("ż");
        // This marker's text is built beforehand with storedMarkerText(); the others go with an
        // empty text.
        built.text =
            webmap::storedMarkerText(built.n, built.e, built.markerCode, built.description);
        // A marker code that is no single digit, and an empty description.
        webmap::StoredMarker coded = plain;
        // A code that is not a single digit ends up as code 0 on the page, as the check below
        // shows.
        coded.markerCode = QStringLiteral("'4\\");
        coded.description.clear();
        webmap::StoredMarker last = plain;
        last.markerCode = QStringLiteral("1");
        last.description = QStringLiteral("ostatni");
        page->putMarkers({plain, built, coded, last});
        QCOMPARE(page->placeQueuedMarkers(), 4);
        // The markers are placed before their texts come; a window opened
        // meanwhile gets its text when it comes.
        const QString infos = QStringLiteral("markersArray.map(function(r){return r.info})");
        // Positions arrive first and the infos stay empty until sendMarkerInfos().
        QCOMPARE(js(infos).toStringList(), (QStringList{{}, {}, {}, {}}));
        const QString content =
            QStringLiteral("document.querySelector('.leaflet-popup-content').innerHTML");
        // (An earlier window's content must not show meanwhile.)
        js(QStringLiteral("openInfoWindow({code:0,lat:50,lng:19,info:'inny'})"));
        js(QStringLiteral("openInfoWindow(markersArray[3])"));
        // Until its text arrives, the open window shows an ellipsis.
        QCOMPARE(js(content).toString(), QStringLiteral("\u2026"));
        // The texts arrive, and the open window is filled with "ostatni".
        page->sendMarkerInfos();
        QCOMPARE(js(content).toString(), QStringLiteral("ostatni"));
        maptest::runScript(QStringLiteral("map.closePopup()"));
        // Each text arrives whole, and the empty description stays empty.
        QCOMPARE(js(infos).toStringList(),
                 (QStringList{info, built.description, QString(), last.description}));
        QCOMPARE(js(QStringLiteral("markersArray.map(function(r){return [r.code, !!r.approx]})"))
                     .toList(),
                 (QVariantList{QVariantList{2, false}, QVariantList{2, true},
                               QVariantList{0, false}, QVariantList{1, false}}));
        // After a clear only the new list's texts come.
        page->clearMarkers();
        page->putMarkers({last});
        page->sendMarkerInfos();
        QCOMPARE(js(infos).toStringList(), (QStringList{last.description}));
    }

    // Coordinates go to the page as numbers where JSON can carry them as they
    // are written, as texts otherwise; either way a list places what one
    // putMarker() each would, and skips what it would skip.
    void markerListCoordinatesAsPutMarkerReadsThem()
    {
        WebMapPage *page = maptest::mapPage();
        const QStringList forms{QStringLiteral("50.25"),   QStringLiteral("abc"),
                                QStringLiteral("-0.5"),    QStringLiteral("1e1"),
                                QStringLiteral("+50.25"),  QStringLiteral("050.25"),
                                QStringLiteral(" 50.25 "), QStringLiteral("50."),
                                QStringLiteral(".5"),      QStringLiteral("52.123456789012"),
                                QStringLiteral("1e400"),   QStringLiteral("50,25"),
                                QStringLiteral(""),        QStringLiteral("-"),
                                QStringLiteral("0x10")};
        QList<webmap::StoredMarker> list;
        // Indices with i % 3 == 0 are approximate and get their text built beforehand.
        for (qsizetype i = 0; i < forms.size(); ++i) {
            // Every third one approximate, and built beforehand.
            webmap::StoredMarker m{forms.at(i),         QStringLiteral("19.5"),
                                   QStringLiteral("1"), QString::number(i),
                                   i % 3 == 0,          {}};
            if (i % 3 == 0)
                m.text = webmap::storedMarkerText(m.n, m.e, m.markerCode, m.description);
            list << m;
        }
        const QString seen = QStringLiteral(
            "markersArray.map(function(r){return [r.info,r.lat,r.approx].join(' ')}).join('|')");
        page->clearMarkers();
        // Placing the markers one putMarker() call at a time gives the reference; these markers
        // are not approximate.
        for (const webmap::StoredMarker &m : std::as_const(list))
            page->putMarker(QStringLiteral("a"), m.description, m.n, m.e, m.markerCode,
                            QStringLiteral("010000"));
        page->placeQueuedMarkers();
        const QString one = js(seen).toString();
        page->clearMarkers();
        page->putMarkers(list);
        page->sendMarkerInfos();
        // Nine of the fifteen forms are placed.
        QCOMPARE(page->placeQueuedMarkers(), 9);
        const QString many = js(seen).toString();
        // The first entry is index 0: info "0", latitude 50.25, approximate.
        QCOMPARE(many.section(u'|', 0, 0), QStringLiteral("0 50.25 true"));
        // Apart from the approximate mark, the list places exactly what the one-by-one calls
        // placed.
        QCOMPARE(QString(many).replace(QLatin1String(" true"), QLatin1String(" false")), one);
        QCOMPARE(many.count(QLatin1String(" true")), 4); // 0, 3, 6 and 9 of the nine placed
    }
};

MAP_TEST_MAIN(TestMapPage)
#include "test_map_page.moc"
