// The map tools on the real page: pins hidden and shown by kind (also inside
// the clusters), the partners matched to their markers, the search prefixes
// and a partner brought into view with its info window.

#include "map/MapBridge.h"
#include "map/MapGeometry.h"
#include "map/MapTools.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "ui/Messages.h"

#include <QSignalSpy>
#include <QWebEngineView>

using namespace webmap;

// All slots share one page, and markers stay between slots. Slots that count pins therefore start
// with ClearMarkers.
class TestMapTools : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    QWebEngineView *view = nullptr;
    ui::RecordingSink sink;

    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    // Adds one marker with kind code, coordinates formatted to six decimals and the given info
    // text.
    static void put(double lat, double lng, int code, const QString &info = QStringLiteral("x"))
    {
        maptest::runScript(codeAddress3Call(QStringLiteral("a"), info, QString::number(lat, 'f', 6),
                                            QString::number(lng, 'f', 6), QString::number(code),
                                            ColorToHtml(1)));
    }
    // What the drawn pins and clusters stand for, in markers.
    static int drawnMarkers()
    {
        // A cluster adds its cell's count and a lone pin adds 1. For example, two clusters of 300
        // and five pins give 605.
        return js(QStringLiteral("(function(){var n=0;drawn.forEach(function(m){"
                                 "n+=m.zkCell?m.zkCell.count:1;});return n;})()"))
            .toInt();
    }

    // The second list holds markers in index order as kind, lat, lng. Its numbers match the fourth
    // field of the rows placed there. The last row has an empty first field and name, and it
    // yields no partner.
    static PartnerDirectory sampleDirectory()
    {
        PartnerDirectory d;
        d.build({{"1", "KOWALSKI", "Kowalski i Syn", "0", "52.1", "21.0", "", "Warszawa"},
                 {"2", "ŻÓŁW", "Żółw Sp. z o.o.", "1", "50.06", "19.94", "", "Kraków"},
                 {"3", "ŁÓDŹ-HURT", "Łódzka Hurtownia", "2", "", "", "", "Łódź"},
                 {"4", "KOT", "Kot <b>&amp;</b>", "0", "52.1", "21.0", "", "Warszawa"},
                 {"", "FIRMA", "", "3", "52.0", "21.0", "", "Kraków"}},
                {{3, 52.0, 21.0}, {0, 52.1, 21.0}, {1, 50.06, 19.94}, {0, 52.1, 21.0}});
        return d;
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
        QVERIFY(maptest::mapPage());
    }

    void cleanupTestCase()
    {
        delete view;
        ui::setSink(nullptr);
    }

    void partnersAreMatchedToTheirMarkers()
    {
        const PartnerDirectory d = sampleDirectory();
        // The directory has five rows and four markers. The row with no first field or name is not
        // counted.
        QCOMPARE(d.partners().size(), 4); // the office is no partner
        QHash<QString, int> index;
        for (const MapPartner &p : d.partners())
            index.insert(p.code, p.markerIndex);
        // Each keeps its city, for the list of the partners in view.
        QCOMPARE(d.find(QStringLiteral("ŁÓDŹ-HURT"))->city, QStringLiteral("Łódź"));
        // Two partners at one position take one marker each, in order.
        QCOMPARE(index.value("KOWALSKI"), 1);
        QCOMPARE(index.value("KOT"), 3);
        QCOMPARE(index.value(QStringLiteral("ŻÓŁW")), 2);
        QCOMPARE(index.value(QStringLiteral("ŁÓDŹ-HURT")), -1);
    }

    void searchPrefixes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        // Matching ignores case and diacritics, looks at code and name, and treats markup in names
        // as plain text. Blank input matches nothing. KOT comes before KOWALSKI, although KOWALSKI
        // is the earlier row.
        QTest::newRow("code, lower case") << "ko" << QStringList{"KOT", "KOWALSKI"};
        QTest::newRow("name") << "kowalski i" << QStringList{"KOWALSKI"};
        QTest::newRow("Polish letters") << QStringLiteral("żół") << QStringList{"ŻÓŁW"};
        QTest::newRow("without diacritics") << "zolw" << QStringList{QStringLiteral("ŻÓŁW")};
        QTest::newRow("name with Ł")
            << QStringLiteral("łódz") << QStringList{QStringLiteral("ŁÓDŹ-HURT")};
        QTest::newRow("markup is text") << "kot <b>" << QStringList{"KOT"};
        QTest::newRow("no partner") << "xyz" << QStringList{};
        QTest::newRow("blank") << "  " << QStringList{};
    }
    void searchPrefixes()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        QStringList found;
        for (const MapPartner &p : sampleDirectory().matching(typed))
            found.append(p.code);
        QCOMPARE(found, codes);
    }

    void findNamesOnePartner_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // The full "code – name" display text finds its partner. A prefix that fits two partners
        // ("ko") finds none.
        QTest::newRow("display text") << QStringLiteral("KOT – Kot <b>&amp;</b>") << "KOT";
        QTest::newRow("exact code before a longer one") << "kot"
                                                        << "KOT";
        QTest::newRow("only one begins so") << "kowa"
                                            << "KOWALSKI";
        QTest::newRow("two begin so") << "ko"
                                      << "";
    }
    void findNamesOnePartner()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        const PartnerDirectory d = sampleDirectory();
        const MapPartner *p = d.find(text);
        // A null result is compared as an empty code.
        QCOMPARE(p ? p->code : QString(), code);
    }

    void hiddenKindsLeaveViewAndClusters_data()
    {
        QTest::addColumn<int>("perKind");
        // Per kind, 10 markers or 700 markers, the latter meant to be drawn as clusters. The same
        // counts must hold either way.
        QTest::newRow("pins alone") << 10;
        QTest::newRow("clustered") << 700;
    }
    void hiddenKindsLeaveViewAndClusters()
    {
        QFETCH(int, perKind);
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        for (int i = 0; i < perKind; ++i)
            for (int code = 0; code < 3; ++code)
                put(52.0 + 0.001 * i, 19.0 + 0.3 * code, code);
        MapTools tools(maptest::mapPage());
        // Returns how many queued markers were placed: 3 × perKind.
        QCOMPARE(maptest::mapPage()->placeQueuedMarkers(), 3 * perKind);
        // Moves are made inside programMove with animation off, so drawing follows at once and can
        // be counted.
        js(QStringLiteral("programMove(function(){map.setView([52.3,19.3],7,{animate:false});})"));
        QCOMPARE(drawnMarkers(), 3 * perKind);
        const KindCounts counts = tools.setKindShown(1, false);
        // The counts cover every kind, hidden or not, so hiding kind 1 still reports perKind for
        // each.
        QCOMPARE(counts, (KindCounts{perKind, perKind, perKind}));
        QCOMPARE(drawnMarkers(), 2 * perKind);
        tools.setKindShown(0, false);
        QCOMPARE(drawnMarkers(), perKind);
        // A move draws only what is shown.
        js(QStringLiteral("programMove(function(){map.setView([52.3,19.4],8,{animate:false});})"));
        // After zooming in, part of the remaining kind may leave the view, so only an upper bound
        // holds.
        QVERIFY(drawnMarkers() <= perKind);
        tools.setKindShown(0, true);
        tools.setKindShown(1, true);
        js(QStringLiteral("programMove(function(){map.setView([52.3,19.3],7,{animate:false});})"));
        QCOMPARE(drawnMarkers(), 3 * perKind);
    }

    // A map that no view shows has no size and fills no grid; once it has
    // one, its view is drawn.
    void sizelessMapDrawsOnceShown()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // Shrinks the map element to 0×0, keeping its old style in a data attribute, so it can be
        // restored below.
        QCOMPARE(js(QStringLiteral("(function(){var c=map.getContainer();"
                                   "c.dataset.style=c.style.cssText;c.style.width='0px';"
                                   "c.style.height='0px';map.invalidateSize({pan:false});"
                                   "return map.getSize().x})()"))
                     .toInt(),
                 0);
        // 1600 markers over 40 columns 0.01° apart, kinds cycling 0, 1, 2.
        for (int i = 0; i < 1600; ++i)
            put(52.0 + 0.0002 * i, 19.0 + 0.01 * (i % 40), i % 3);
        QCOMPARE(maptest::mapPage()->placeQueuedMarkers(), 1600);
        // With no size, nothing is drawn and no grid level is built.
        QCOMPARE(js(QStringLiteral("drawn.size + gridLevels.length")).toInt(), 0);
        js(QStringLiteral("(function(){var c=map.getContainer();c.style.cssText=c.dataset.style;"
                          "map.invalidateSize({pan:false});"
                          "programMove(function(){map.setView([52.16,19.2],7,{animate:false})})"
                          "})()"));
        // Drawing may follow the size change asynchronously, so the slot waits until all 1600 are
        // counted.
        QVERIFY(maptest::waitFor([] { return drawnMarkers() == 1600; }));
    }

    void greatCircleDistances_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lng1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lng2");
        QTest::addColumn<double>("km");
        // Half the equator and pole to pole both give 20015.1144 km. That fits a sphere of radius
        // 6371.0088 km. One degree across the date line is 1/180 of that, 111.1951 km, so the
        // short way round is taken.
        QTest::newRow("Warszawa-Kraków") << 52.2297 << 21.0122 << 50.0647 << 19.9450 << 251.9769;
        QTest::newRow("London-Paris") << 51.5074 << -0.1278 << 48.8566 << 2.3522 << 343.5565;
        QTest::newRow("across the date line") << 0.0 << 179.5 << 0.0 << -179.5 << 111.1951;
        QTest::newRow("half the equator") << 0.0 << 0.0 << 0.0 << 180.0 << 20015.1144;
        QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0 << 20015.1144;
        QTest::newRow("same point") << 54.35205 << 18.64637 << 54.35205 << 18.64637 << 0.0;
    }
    void greatCircleDistances()
    {
        QFETCH(double, lat1);
        QFETCH(double, lng1);
        QFETCH(double, lat2);
        QFETCH(double, lng2);
        QFETCH(double, km);
        // The tolerance is 0.0005 km, half a metre. The message shows the computed value when the
        // check fails.
        QVERIFY2(qAbs(greatCircleKm(lat1, lng1, lat2, lng2) - km) < 0.0005,
                 qPrintable(QString::number(greatCircleKm(lat1, lng1, lat2, lng2), 'f', 4)));
        // The distance must not depend on which point comes first.
        QVERIFY(qAbs(greatCircleKm(lat2, lng2, lat1, lng1) - km) < 0.0005);
    }

    void partnersWithinNearestFirst()
    {
        const PartnerDirectory d = sampleDirectory();
        // From Kraków: Warszawa's two (252 km) lie outside 200 km, Żółw inside;
        // the unplaced partner never counts.
        QList<NearbyPartner> near = partnersWithin(d.partners(), 50.0647, 19.9450, 300);
        QStringList codes;
        for (const NearbyPartner &n : near)
            codes.append(n.partner.code);
        // The list is sorted nearest first. KOT and KOWALSKI are equally far, and KOT is listed
        // first.
        QCOMPARE(codes, (QStringList{QStringLiteral("ŻÓŁW"), "KOT", "KOWALSKI"}));
        QVERIFY(near.at(0).km < near.at(1).km);
        QCOMPARE(partnersWithin(d.partners(), 50.0647, 19.9450, 200).size(), 1);
        // The predicate drops kind 1, which is ŻÓŁW, leaving the two Warszawa partners within 300
        // km.
        QCOMPARE(partnersWithin(d.partners(), 50.0647, 19.9450, 300,
                                [](const MapPartner &p) { return p.kind != 1; })
                     .size(),
                 2);
    }

    void mapEventsReachTheProgram()
    {
        PageBridge *bridge = maptest::mapPage()->bridge();
        QSignalSpy menus(bridge, &PageBridge::contextMenuOnMap);
        QSignalSpy picks(bridge, &PageBridge::pointPickedOnMap);
        // The map position under container point (200,150), where the events below are aimed.
        const QVariantList at =
            js(QStringLiteral("(function(){var p=map.containerPointToLatLng([200,150]);"
                              "return [p.lat,p.lng];})()"))
                .toList();
        // Real mouse events on the map's element, as a right click and a click give them.
        maptest::runScript(QStringLiteral(
            "setPointPicking(true);"
            "(function(){var c=map.getContainer(),r=c.getBoundingClientRect();"
            "var o={bubbles:true,cancelable:true,clientX:r.left+200,clientY:r.top+150,button:2};"
            "window.menuShown=c.dispatchEvent(new MouseEvent('contextmenu',o));"
            "o.button=0;c.dispatchEvent(new MouseEvent('mousedown',o));"
            "c.dispatchEvent(new MouseEvent('mouseup',o));c.dispatchEvent(new "
            "MouseEvent('click',o));"
            "})()"));
        // QTRY_COMPARE waits because the bridge signals arrive asynchronously.
        QTRY_COMPARE(menus.count(), 1);
        QTRY_COMPARE(picks.count(), 1);
        js(QStringLiteral("setPointPicking(false)"));
        for (const QSignalSpy *spy : {&menus, &picks}) {
            // Both signals carry the lat/lng under the event point.
            QVERIFY(qAbs(spy->at(0).at(0).toDouble() - at.at(0).toDouble()) < 1e-9);
            QVERIFY(qAbs(spy->at(0).at(1).toDouble() - at.at(1).toDouble()) < 1e-9);
        }
        // The browser's own menu is not shown over the map.
        QCOMPARE(js(QStringLiteral("window.menuShown")).toBool(), false);
    }

    void heatMapOfCustomersShown()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        // Kind c gets c + 1 markers: 1, 2 and 3.
        for (int code = 0; code < 3; ++code)
            for (int i = 0; i <= code; ++i)
                put(52.0 + 0.01 * i, 19.0 + code, code);
        MapTools tools(maptest::mapPage());
        // Customers and competitors that are customers too: 1 + 3.
        QCOMPARE(tools.setHeatMap(true), 4);
        QVERIFY(js(QStringLiteral("map.hasLayer(heatLayer) && !!heatLayer._canvas")).toBool());
        tools.setKindShown(2, false);
        // With kind 2 hidden, only kind 0's one marker feeds the heat map.
        QCOMPARE(tools.setHeatMap(true), 1);
        tools.setKindShown(2, true);
        // Turning it off returns 0 and drops the layer entirely.
        QCOMPARE(tools.setHeatMap(false), 0);
        QVERIFY(js(QStringLiteral("heatLayer === null")).toBool());
    }

    void offlineBasemap_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("tiles fail") << false;
        QTest::newRow("TileUrl=offline") << true;
    }
    void offlineBasemap()
    {
        // Each row gets its own view and page, so the shared map is untouched.
        QFETCH(bool, chosen);
        QWebEngineView other;
        other.resize(600, 400);
        other.show();
        MapSettings s;
        // The loopback server answers every tile with 404.
        s.tileUrl = chosen ? QStringLiteral("offline")
                           : server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = server.url();
        // page is declared after other, so it is destroyed first. setPage(nullptr) at the end
        // detaches it from the view before that.
        WebMapPage page(other.page()->profile(), s, &other);
        other.setPage(page.page());
        QVERIFY(maptest::waitFor(
            [&] { return page.evaluate(QStringLiteral("offlineBasemapShown()")).toBool(); }));
        // Failed tiles stay (tiles that come later cover the outlines); chosen, none are asked for.
        QCOMPARE(page.evaluate(QStringLiteral("map.hasLayer(baseTiles)")).toBool(), !chosen);
        QVERIFY(page.evaluate(QStringLiteral("document.querySelectorAll("
                                             "'.leaflet-zkOutlines-pane path').length"))
                    .toInt() > 0);
        QCOMPARE(page.evaluate(QStringLiteral("document.querySelector('.zk-offline-note')."
                                              "textContent"))
                     .toString(),
                 QStringLiteral("Mapa bez połączenia"));
        // Poland's outline lies under the view of Poland.
        QVERIFY(page.evaluate(QStringLiteral("offlineBasemap.getLayers().some(function(l){"
                                             "return l.feature.properties.name==='Poland'&&"
                                             "l.getBounds().contains([52.2,21.0]);})"))
                    .toBool());
        other.setPage(nullptr);
    }

    void showMarkerOpensItsInfoWindow()
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        put(52.0, 21.0, 0, QStringLiteral("Kontrahent:<BR>pierwszy"));
        // Info text holding escaped markup must show as text, with no img element created.
        put(50.06, 19.94, 2, QStringLiteral("Kontrahent:<BR>&lt;img src=x onerror=alert(1)&gt;"));
        MapTools tools(maptest::mapPage());
        // Index 1 is the second put (50.06, 19.94). The map centres there and opens the info
        // window.
        QVERIFY(tools.showMarker(1));
        QCOMPARE(js(QStringLiteral("map.getCenter().lat.toFixed(2)")).toString(),
                 QStringLiteral("50.06"));
        QVERIFY(js(QStringLiteral("infowindow.isOpen()")).toBool());
        // Escaped markup stays text in the window.
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('.leaflet-popup-content img').length"))
                .toInt(),
            0);
        QVERIFY(sink.messages.isEmpty());
        // A hidden kind closes its window; its marker cannot be shown.
        tools.setKindShown(2, false);
        QVERIFY(!js(QStringLiteral("infowindow.isOpen()")).toBool());
        QVERIFY(!tools.showMarker(1));
        QVERIFY(!tools.showMarker(7));
        tools.setKindShown(2, true);
        // Positions cover both markers, including hidden kinds.
        const QList<MarkerPosition> positions = tools.markerPositions();
        QCOMPARE(positions.size(), 2);
        QCOMPARE(positions.at(1).code, 2);
    }
};

MAP_TEST_MAIN(TestMapTools)
#include "test_map_tools.moc"
