// The sales areas on the real page: shown as given (names as text), drawn,
// changed and removed with the drawing toolbar (leaflet-geoman driven through
// its own modes and the map's events) and reported to the program through the
// page bridge, one area brought to front, the pins filtered to an area.

#include "areas/Territory.h"
#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "map/TerritoryMap.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "text/Escape.h"
#include "ui/Messages.h"

#include <QWebEngineView>

using namespace webmap;

namespace
{

// Builds a territory with one part and one four-corner ring, not closed. For example, square(n,
// 19, 50, 20, 51) gives (19,50), (20,50), (20,51), (19,51) as lng/lat. The shape nests as part,
// then ring, then point.
areas::Territory square(const QString &name, double lng0, double lat0, double lng1, double lat1)
{
    areas::Territory t;
    t.id = areas::newTerritoryId();
    t.name = name;
    // The person holds markup on purpose, so the tooltip checks can show that it stays literal
    // text.
    t.person = QStringLiteral("Anna <i>Nowak</i>");
    t.color = QStringLiteral("#e6194b");
    t.shape = {{{{lng0, lat0}, {lng1, lat0}, {lng1, lat1}, {lng0, lat1}}}};
    return t;
}

// What the bridge reported, in order.
struct Reports {
    QList<areas::Shape> drawn;
    QList<QPair<QString, areas::Shape>> edited;
    QStringList removed;
    QStringList clicked;

    // The lambdas capture this. The context passed is the test object that owns this Reports, so
    // the connections go when their target goes.
    void listen(PageBridge *bridge, QObject *context)
    {
        QObject::connect(bridge, &PageBridge::territoryDrawnOnMap, context,
                         [this](const areas::Shape &s) { drawn.append(s); });
        QObject::connect(bridge, &PageBridge::territoryEditedOnMap, context,
                         [this](const QString &id, const areas::Shape &s) {
                             edited.append({id, s});
                         });
        QObject::connect(bridge, &PageBridge::territoryRemovedOnMap, context,
                         [this](const QString &id) { removed.append(id); });
        QObject::connect(bridge, &PageBridge::territoryClickedOnMap, context,
                         [this](const QString &id) { clicked.append(id); });
    }
};

} // namespace

// QtTest runs the private slots in declaration order on one shared page. areasShowAsGiven fills
// list, and later slots depend on it: drawing expects those three areas, editing uses list[0],
// removal takes list[1] away, and click, focus and filter use list[2]. Reordering or skipping
// slots breaks the ones that follow.
class TestMapTerritories : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    // Created in initTestCase and deleted in cleanupTestCase.
    QWebEngineView *view = nullptr;
    // Records user messages, and slots assert that it is empty to show no error was raised. It is
    // installed before anything else, so setup problems are recorded too.
    ui::RecordingSink sink;
    // The territories shown by areasShowAsGiven. Later slots index into it for ids.
    QList<areas::Territory> list;
    Reports reports;

    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    // Fires Leaflet's click on the map object itself, not a DOM mouse event, at the given position
    // with six decimals. This is what geoman's draw modes react to.
    static void click(double lat, double lng)
    {
        maptest::runScript(QStringLiteral("map.fire('click',{latlng:L.latLng(%1,%2)})")
                               .arg(lat, 0, 'f', 6)
                               .arg(lng, 0, 'f', 6));
    }

  private slots:
    // Tiles and geocoding point at the local server. The bridge listener is attached before any
    // slot runs, so no report is missed.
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
        reports.listen(maptest::mapPage()->bridge(), this);
        // The void makes the expression yield undefined instead of the map object that setView
        // returns.
        js(QStringLiteral("void map.setView([50.5, 20], 7)"));
    }

    void cleanupTestCase()
    {
        // The view goes before the sink is removed, so messages raised while it tears down are
        // still recorded.
        delete view;
        ui::setSink(nullptr);
    }

    void areasShowAsGiven()
    {
        list = {square(QStringLiteral("Północ <b>1</b>"), 19, 50, 20, 51),
                square(QStringLiteral("Wschód"), 20, 50, 21, 51)};
        // The third area gets a hole and a second part, so it must come back as a MultiPolygon
        // with two rings in its first polygon.
        areas::Territory holed = square(QStringLiteral("Wyspy"), 21, 50, 23, 52);
        // The appended ring lies inside part 0 (21.5–22.5 by 50.5–51.5), which makes it that
        // part's hole.
        holed.shape[0].append({{21.5, 50.5}, {22.5, 50.5}, {22.5, 51.5}, {21.5, 51.5}});
        // A second part: a triangle at longitudes 24–25.
        holed.shape.append({{{24, 50}, {25, 50}, {25, 51}}});
        list.append(holed);

        // Later slots build fresh TerritoryMap objects and still see these areas, so what is shown
        // lives on the page, not in this object.
        TerritoryMap areasOnMap(maptest::mapPage());
        areasOnMap.show(list);
        QCOMPARE(areasOnMap.shownIds(), (QStringList{list[0].id, list[1].id, list[2].id}));
        // Names and persons are text, never markup.
        const QString id = escape::scriptLiteral(list[0].id);
        // The tooltip is name, en dash, person, with their tags kept as literal characters.
        QCOMPARE(
            js(QStringLiteral("territoryById[%1].getTooltip().getContent().textContent").arg(id))
                .toString(),
            QStringLiteral("Północ <b>1</b> – Anna <i>Nowak</i>"));
        // No b element may exist in tooltips or the overlay pane, so the markup did not become
        // elements.
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.leaflet-tooltip b, "
                                   ".leaflet-overlay-pane b').length"))
                     .toInt(),
                 0);
        // The parts and the hole are there.
        const QString third = escape::scriptLiteral(list[2].id);
        QCOMPARE(
            js(QStringLiteral("territoryById[%1].toGeoJSON().geometry.type").arg(third)).toString(),
            QStringLiteral("MultiPolygon"));
        // coordinates[0] is the first polygon's ring list: the outer ring plus the hole, giving 2.
        QCOMPARE(js(QStringLiteral("territoryById[%1].toGeoJSON().geometry.coordinates[0].length")
                        .arg(third))
                     .toInt(),
                 2);
        QCOMPARE(js(QStringLiteral("territoryById[%1].options.color").arg(id)).toString(),
                 QStringLiteral("#e6194b"));
        QVERIFY(sink.messages.isEmpty());
    }

    // The toolbar appears with editing on and disappears with it off. The slot ends with editing
    // on, the state that the drawing, editing and removal slots run in.
    void toolbarComesAndGoes()
    {
        TerritoryMap areasOnMap(maptest::mapPage());
        areasOnMap.setEditing(true);
        QVERIFY(
            js(QStringLiteral("document.querySelectorAll('.leaflet-pm-toolbar').length")).toInt() >
            0);
        // Polish titles.
        QVERIFY(js(QStringLiteral("document.querySelector('.leaflet-pm-toolbar').innerText + "
                                  "Array.from(document.querySelectorAll('.leaflet-pm-toolbar "
                                  "[title]')).map(function(e){return e.title;}).join('|')"))
                    .toString()
                    .contains(QStringLiteral("Usuń")));
        areasOnMap.setEditing(false);
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('.leaflet-pm-toolbar').length")).toInt(),
            0);
        areasOnMap.setEditing(true);
    }

    void drawingReachesTheProgram_data()
    {
        QTest::addColumn<QString>("mode");
        // Flat lat,lng pairs. The polygon row clicks three corners and then the first again to
        // close it, giving 3 vertices. The rectangle row clicks two opposite corners, giving 4
        // vertices.
        QTest::addColumn<QList<double>>("clicks"); // lat, lng, ...
        QTest::addColumn<int>("vertices");
        QTest::newRow("polygon") << "Polygon"
                                 << QList<double>{52.0, 17.0, 52.0, 18.0, 53.0, 18.0, 52.0, 17.0}
                                 << 3;
        QTest::newRow("rectangle") << "Rectangle" << QList<double>{48.0, 16.0, 49.0, 18.0} << 4;
    }
    void drawingReachesTheProgram()
    {
        QFETCH(QString, mode);
        QFETCH(QList<double>, clicks);
        QFETCH(int, vertices);
        reports.drawn.clear();
        // Starts geoman's draw mode by name, 'Polygon' or 'Rectangle'.
        js(QStringLiteral("void map.pm.enableDraw('%1')").arg(mode));
        for (qsizetype i = 0; i + 1 < clicks.size(); i += 2)
            click(clicks[i], clicks[i + 1]);
        QVERIFY(maptest::waitFor([this] { return !reports.drawn.isEmpty(); }));
        QCOMPARE(reports.drawn.size(), 1);
        const areas::Shape &shape = reports.drawn.first();
        // One part with one ring. The closing click on the first corner adds no vertex.
        QCOMPARE(shape.size(), 1);
        QCOMPARE(shape[0].size(), 1);
        QCOMPARE(shape[0][0].size(), vertices);
        // The corners clicked are the shape's.
        double latMin = 90, latMax = -90, lngMin = 180, lngMax = -180;
        for (const areas::LngLat &p : shape[0][0]) {
            latMin = qMin(latMin, p.lat), latMax = qMax(latMax, p.lat);
            lngMin = qMin(lngMin, p.lng), lngMax = qMax(lngMax, p.lng);
        }
        double clickLatMin = 90, clickLatMax = -90, clickLngMin = 180, clickLngMax = -180;
        for (qsizetype i = 0; i + 1 < clicks.size(); i += 2) {
            clickLatMin = qMin(clickLatMin, clicks[i]), clickLatMax = qMax(clickLatMax, clicks[i]);
            clickLngMin = qMin(clickLngMin, clicks[i + 1]);
            clickLngMax = qMax(clickLngMax, clicks[i + 1]);
        }
        QVERIFY(qAbs(latMin - clickLatMin) < 1e-6 && qAbs(latMax - clickLatMax) < 1e-6);
        QVERIFY(qAbs(lngMin - clickLngMin) < 1e-6 && qAbs(lngMax - clickLngMax) < 1e-6);
        // The page keeps no area of its own: the program sends them back.
        QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds().size(), 3);
        // Counts polygon layers outside the offline outline pane. Leaflet rectangles are polygons
        // too, so a leftover drawn layer would make this 4.
        QCOMPARE(
            js(QStringLiteral("(function(){var n=0;map.eachLayer(function(l){"
                              "if(l instanceof L.Polygon&&l.options.pane!=='zkOutlines')n++;});"
                              "return n;})()"))
                .toInt(),
            3);
    }

    void editingReachesTheProgram()
    {
        reports.edited.clear();
        const QString id = escape::scriptLiteral(list[0].id);
        // The edit stays on list[0], whose first corner is (19,50).
        js(QStringLiteral("void map.pm.enableGlobalEditMode()"));
        // The first vertex's handle dragged to a new place, as geoman's
        // handles report a drag.
        maptest::runScript(QStringLiteral("(function(){var m=territoryById[%1].pm._markers[0][0];"
                                          "m.fire('dragstart');m.setLatLng(L.latLng(49.5,18.5));"
                                          "m.fire('drag');m.fire('dragend');})()")
                               .arg(id));
        QVERIFY(maptest::waitFor([this] { return !reports.edited.isEmpty(); }));
        QCOMPARE(reports.edited.first().first, list[0].id);
        // value(0).value(0) yields an empty ring if a level is missing, so the size check fails
        // instead of indexing out of range.
        const areas::Ring ring = reports.edited.first().second.value(0).value(0);
        QCOMPARE(ring.size(), 4);
        // The moved corner is (18.5,49.5), the old (19,50) is gone, and the opposite corner
        // (20,51) is untouched.
        QVERIFY(ring.contains(areas::LngLat{18.5, 49.5}));
        QVERIFY(!ring.contains(areas::LngLat{19, 50}));
        QVERIFY(ring.contains(areas::LngLat{20, 51}));
        // Edit mode is turned off, so later clicks are not taken as edits.
        js(QStringLiteral("void map.pm.disableGlobalEditMode()"));
    }

    void removingReachesTheProgram()
    {
        reports.removed.clear();
        reports.clicked.clear();
        const QString id = escape::scriptLiteral(list[1].id);
        // In removal mode, a click on list[1] must report its id and nothing else.
        js(QStringLiteral("void map.pm.enableGlobalRemovalMode()"));
        maptest::runScript(
            QStringLiteral("territoryById[%1].fire('click',{latlng:L.latLng(50.5,20.5)})").arg(id));
        QVERIFY(maptest::waitFor([this] { return !reports.removed.isEmpty(); }));
        QCOMPARE(reports.removed, QStringList{list[1].id});
        js(QStringLiteral("void map.pm.disableGlobalRemovalMode()"));
        // After removal only list[0] and list[2] remain, which clickOnAnAreaReachesTheProgram and
        // focusBringsTheAreaIntoView rely on.
        QCOMPARE(TerritoryMap(maptest::mapPage()).shownIds(),
                 (QStringList{list[0].id, list[2].id}));
        // A click that removes is no click on the area.
        QTest::qWait(50);
        QVERIFY(reports.clicked.isEmpty());
    }

    void clickOnAnAreaReachesTheProgram()
    {
        reports.clicked.clear();
        const QString id = escape::scriptLiteral(list[2].id);
        // The point 50.2,21.2 lies inside list[2]'s outer ring (21–23 by 50–52) and outside its
        // hole.
        maptest::runScript(
            QStringLiteral("territoryById[%1].fire('click',{latlng:L.latLng(50.2,21.2)})").arg(id));
        QVERIFY(maptest::waitFor([this] { return !reports.clicked.isEmpty(); }));
        QCOMPARE(reports.clicked, QStringList{list[2].id});
    }

    // What the page sends is checked before the program hears of it.
    void brokenDrawingsDoNotReachTheProgram()
    {
        // Five messages go straight to the bridge: a Point, text that is not JSON, an edit with an
        // empty id, an edit whose ring has only two distinct points, and a valid closed triangle.
        // The valid one comes last, so once it is reported the earlier ones have been handled.
        reports.drawn.clear();
        reports.edited.clear();
        maptest::runScript(QStringLiteral(
            "pageBridge.territoryDrawn('{\"type\":\"Point\",\"coordinates\":[19,50]}');"
            "pageBridge.territoryDrawn('nie json');"
            "pageBridge.territoryEdited('', '{\"type\":\"Polygon\",\"coordinates\":"
            "[[[19,50],[20,50],[20,51],[19,50]]]}');"
            "pageBridge.territoryEdited('x', '{\"type\":\"Polygon\",\"coordinates\":"
            "[[[19,50],[20,50],[19,50]]]}');"
            "pageBridge.territoryDrawn('{\"type\":\"Polygon\",\"coordinates\":"
            "[[[19,50],[20,50],[20,51],[19,50]]]}');"));
        // The last, good one comes; the ones before it (in order) did not.
        QVERIFY(maptest::waitFor([this] { return !reports.drawn.isEmpty(); }));
        QCOMPARE(reports.drawn.size(), 1);
        QVERIFY(reports.edited.isEmpty());
    }

    void focusBringsTheAreaIntoView()
    {

        TerritoryMap areasOnMap(maptest::mapPage());
        // Moves far away first, so passing the containment check proves that focus moved the map.
        js(QStringLiteral("void map.setView([0, 0], 3)"));
        areasOnMap.focus(list[2].id);
        const QString id = escape::scriptLiteral(list[2].id);
        QVERIFY(
            js(QStringLiteral("map.getBounds().contains(territoryById[%1].getBounds())").arg(id))
                .toBool());
        // The focused area gets weight 4. Focusing an unknown id puts it back to 2, so the
        // highlight is cleared, not kept.
        QCOMPARE(js(QStringLiteral("territoryById[%1].options.weight").arg(id)).toInt(), 4);
        areasOnMap.focus(QStringLiteral("nie ma"));
        QCOMPARE(js(QStringLiteral("territoryById[%1].options.weight").arg(id)).toInt(), 2);
    }

    void pinsFilteredToAnArea()
    {
        // Four pins at lat 50.1 to 50.4, lng 19.5, with kinds i % 3, which gives 0, 1, 2, 0.
        for (int i = 0; i < 4; ++i)
            maptest::runScript(codeAddress3Call(
                QStringLiteral("a"), QStringLiteral("x"), QString::number(50.1 + i * 0.1, 'f', 6),
                QString::number(19.5, 'f', 6), QString::number(i % 3), ColorToHtml(1)));
        maptest::mapPage()->flush();
        MapTools tools(maptest::mapPage());
        QCOMPARE(tools.shownMarkers().size(), 4);
        TerritoryMap areasOnMap(maptest::mapPage());
        // The filter takes marker indexes, not kinds.
        areasOnMap.filterMarkers({1, 3});
        QList<int> shown;
        for (const ShownMarker &m : tools.shownMarkers())
            shown << m.index;
        QCOMPARE(shown, (QList<int>{1, 3}));
        // The kinds shown still hold (marker 1 is a competitor).
        tools.setKindShown(1, false);
        QCOMPARE(tools.shownMarkers().size(), 1);
        tools.setKindShown(1, true);
        // Kind 1 is shown again before the filter is cleared, so all 4 pins count again.
        areasOnMap.clearMarkerFilter();
        QCOMPARE(tools.shownMarkers().size(), 4);
        QVERIFY(sink.messages.isEmpty());
    }
};

MAP_TEST_MAIN(TestMapTerritories)
#include "test_map_territories.moc"
