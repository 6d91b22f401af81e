// The page's clusters on the real page: which pins join at a zoom and where
// their cluster stands (two towns, a ring, a cell edge), the counts and the
// kind mix drawn on the clusters and told on hover, a click that zooms to
// the members, and pins at one point spread out on a click.

#include "map/MapBridge.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "ui/Messages.h"

#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineView>
#include <cmath>

using namespace webmap;

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Point {
    double lat;
    double lng;
    int code;
};

// Web Mercator world coordinates in [0, 1), as the page reckons them.
double worldX(double lng)
{
    return lng / 360 + 0.5;
}
double worldY(double lat)
{
    const double s = std::sin(lat * pi / 180);
    return 0.5 - 0.25 * std::log((1 + s) / (1 - s)) / pi;
}

// Scattered around a town's centre, evenly over a square of side 2 * spread.
QList<Point> town(double lat, double lng, int count, double spread, int code)
{
    QList<Point> points;
    for (int i = 0; i < count; ++i)
        points.append({lat + spread * (((i * 7) % count) / double(count) * 2 - 1),
                       lng + spread * (((i * 13) % count) / double(count) * 2 - 1), code});
    return points;
}
} // namespace

class TestMapClusters : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    QWebEngineView *view = nullptr;
    ui::RecordingSink sink;

    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    static void place(const QList<Point> &points)
    {
        maptest::runScript(QStringLiteral("ClearMarkers()"));
        QString script;
        for (int i = 0; i < points.size(); ++i)
            script += codeAddress3Call(QStringLiteral("a"), QStringLiteral("Kontrahent %1").arg(i),
                                       QString::number(points[i].lat, 'f', 7),
                                       QString::number(points[i].lng, 'f', 7),
                                       QString::number(points[i].code), ColorToHtml(1)) +
                      QLatin1Char(';');
        maptest::runScript(script);
        QCOMPARE(js(QStringLiteral("placeMarkersNow()")).toInt(), points.size());
    }
    // The groups of a zoom, made anew, as lists of [marker drawn, members
    // in ascending order...], in the order of their first member.
    static QList<QList<int>> groups(int zoom)
    {
        const QVariantList list =
            js(QStringLiteral(
                   "(function(){var l=new GridLevel(%1);l.fill(markersArray.length);"
                   "return l.items.map(function(it){return typeof it==='number'?[it,it]:"
                   "[it.at].concat(it.members.slice().sort(function(a,b){return a-b}));})"
                   ".sort(function(a,b){return a[1]-b[1]});})()")
                   .arg(zoom))
                .toList();
        QList<QList<int>> result;
        for (const QVariant &g : list) {
            QList<int> members;
            for (const QVariant &m : g.toList())
                members.append(m.toInt());
            result.append(members);
        }
        return result;
    }
    static QList<int> range(int from, int to)
    {
        QList<int> r;
        for (int i = from; i < to; ++i)
            r.append(i);
        return r;
    }
    static void setView(double lat, double lng, int zoom)
    {
        js(QStringLiteral("programMove(function(){map.setView([%1,%2],%3,{animate:false})})")
               .arg(lat, 0, 'f', 6)
               .arg(lng, 0, 'f', 6)
               .arg(zoom));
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

    // Warsaw with 30 partners, Łódź with 10, some 130 km apart.
    void twoTownsJoinOnlyFarOutAndStandInATown_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("groupCount");
        QTest::newRow("country, zoom 4") << 4 << 1;
        QTest::newRow("region, zoom 9") << 9 << 2;
    }
    void twoTownsJoinOnlyFarOutAndStandInATown()
    {
        QFETCH(int, zoom);
        QFETCH(int, groupCount);
        const QList<Point> points =
            town(52.23, 21.01, 30, 0.015, 0) + town(51.76, 19.46, 10, 0.01, 1);
        place(points);
        const QList<QList<int>> g = groups(zoom);
        QCOMPARE(g.size(), groupCount);
        if (groupCount == 1) {
            QCOMPARE(g[0].mid(1), range(0, 40));
        } else {
            QCOMPARE(g[0].mid(1), range(0, 30));
            QCOMPARE(g[1].mid(1), range(30, 40));
        }
        for (const QList<int> &members : g) {
            // Drawn on a member, the one nearest to the members' centroid:
            // in a town, not in the fields between them.
            const int at = members[0];
            QVERIFY(members.mid(1).contains(at));
            double cx = 0, cy = 0;
            for (int m : members.mid(1)) {
                cx += worldX(points[m].lng);
                cy += worldY(points[m].lat);
            }
            cx /= members.size() - 1;
            cy /= members.size() - 1;
            const auto d = [&](int m) {
                return std::hypot(worldX(points[m].lng) - cx, worldY(points[m].lat) - cy);
            };
            for (int m : members.mid(1))
                QVERIFY(d(at) <= d(m) + 1e-12);
            const Point &p = points[at];
            const bool inWarsaw = std::abs(p.lat - 52.23) < 0.02 && std::abs(p.lng - 21.01) < 0.02;
            const bool inLodz = std::abs(p.lat - 51.76) < 0.02 && std::abs(p.lng - 19.46) < 0.02;
            QVERIFY(inWarsaw || inLodz);
            if (groupCount == 1)
                QVERIFY(inWarsaw); // the larger town draws the centroid nearer
        }
    }

    // Partners around a square with nobody in its middle: the cluster stands
    // on one of them, not in the empty centre.
    void ringStandsOnAMember()
    {
        QList<Point> points;
        for (int i = 0; i < 24; ++i)
            points.append({50.0 + 0.03 * std::sin(2 * pi * i / 24),
                           20.0 + 0.05 * std::cos(2 * pi * i / 24), i % 3});
        place(points);
        const QList<QList<int>> g = groups(9);
        QCOMPARE(g.size(), 1);
        QCOMPARE(g[0].mid(1), range(0, 24));
        QVERIFY(g[0][0] >= 0 && g[0][0] < 24);
        // Drawn there too, with the count and the mix of the three kinds.
        setView(50.0, 20.0, 9);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt(),
                 1);
        QCOMPARE(js(QStringLiteral("(function(){var m=[...drawn.values()][0];var p=m.getLatLng();"
                                   "return p.lat===markersArray[m.zkCell.at].lat&&"
                                   "p.lng===markersArray[m.zkCell.at].lng})()"))
                     .toBool(),
                 true);
        QCOMPARE(js(QStringLiteral("[...drawn.values()][0].zkCell.counts.slice(0,3)")).toList(),
                 (QVariantList{8, 8, 8}));
        // Deeper, every one of them stands alone.
        QCOMPARE(groups(13).size(), 24);
    }

    // Pins nearer than the joining distance join wherever the grid's cells
    // are cut; pins farther apart do not.
    void joiningDoesNotDependOnCellEdges_data()
    {
        // How far apart, in joining distances.
        QTest::addColumn<double>("distances");
        QTest::addColumn<int>("groupCount");
        QTest::newRow("a quarter, across a cell edge") << 0.25 << 1;
        QTest::newRow("almost one, across a cell edge") << 0.98 << 1;
        QTest::newRow("a little more than one") << 1.02 << 2;
        QTest::newRow("two and a half") << 2.5 << 2;
    }
    void joiningDoesNotDependOnCellEdges()
    {
        QFETCH(double, distances);
        QFETCH(int, groupCount);
        const int zoom = 10;
        const double reach = js(QStringLiteral("clusterPixels")).toDouble();
        QVERIFY(reach >= 30);
        const double pixelsApart = distances * reach;
        const double worldPixels = 256.0 * (1 << zoom);
        const int cellsAcross = int(std::ceil(worldPixels / reach));
        // A cell edge near 19.5° E; the two pins lie on both sides of it.
        const double edgeX = std::floor(worldX(19.5) * cellsAcross) / cellsAcross;
        const double x0 = edgeX - 3 / worldPixels, x1 = x0 + pixelsApart / worldPixels;
        place({{52.0, (x0 - 0.5) * 360, 0}, {52.0, (x1 - 0.5) * 360, 2}});
        QCOMPARE(groups(zoom).size(), groupCount);
    }

    // The drawn clusters: the count, the ring cut by kind in the kinds'
    // colours, what hovering tells, and the clusters and pins together
    // count every marker once.
    void clustersShowCountAndKindMix()
    {
        QList<Point> points = town(52.23, 21.01, 12, 0.01, 0) + town(52.23, 21.01, 6, 0.01, 1) +
                              town(52.23, 21.01, 2, 0.01, 2) + town(50.06, 19.94, 3, 0.01, 1);
        points.append({54.35, 18.65, 0}); // alone in Gdańsk
        place(points);
        setView(52.0, 19.5, 7);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt(),
                 2);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('img.leaflet-marker-icon').length"))
                     .toInt(),
                 1);
        const QString warsaw = QStringLiteral(
            "[...document.querySelectorAll('.marker-cluster')].find(e=>e.textContent==='20')");
        QVERIFY(js(warsaw + QStringLiteral("!==undefined")).toBool());
        // The ring: one part per kind present, in its colour, as long as its
        // share, drawn by the browser.
        QVERIFY(js(QStringLiteral("getComputedStyle(%1.querySelector('.zk-ring')).backgroundImage")
                       .arg(warsaw))
                    .toString()
                    .startsWith(QLatin1String("conic-gradient(")));
        const QString ring =
            js(QStringLiteral("%1.querySelector('.zk-ring').getAttribute('style')").arg(warsaw))
                .toString();
        static const QRegularExpression part(
            QStringLiteral("(#[0-9a-f]{6}) ([0-9.]+)% ([0-9.]+)%"));
        QList<QStringList> parts;
        for (auto it = part.globalMatch(ring); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            parts.append({m.captured(1), m.captured(2), m.captured(3)});
        }
        QCOMPARE(parts.size(), 3);
        const QStringList colours = {QStringLiteral("#e53935"), QStringLiteral("#fb8c00"),
                                     QStringLiteral("#1e6fd9")};
        const double shares[] = {12 / 20.0, 6 / 20.0, 2 / 20.0};
        double at = 0;
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(parts[k][0], colours[k]);
            QVERIFY2(std::abs(parts[k][1].toDouble() - 100 * at) < 0.01, qPrintable(ring));
            at += shares[k];
            QVERIFY2(std::abs(parts[k][2].toDouble() - 100 * at) < 0.01, qPrintable(ring));
        }
        // Hovering tells the count by kind.
        js(QStringLiteral("(function(){var m=[...drawn.values()].find(m=>m.zkCell&&"
                          "m.zkCell.count===20);markerLayer.fire('mouseover',{layer:m,"
                          "propagatedFrom:m});})()"));
        const QString tip =
            js(QStringLiteral("document.querySelector('.leaflet-tooltip').textContent")).toString();
        QVERIFY2(tip.contains(QLatin1String("20 w tym miejscu")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("Odbiorcy: 12")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("Konkurencja: 6")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("Obie: 2")), qPrintable(tip));
        // Hidden kinds leave the counts and the ring.
        js(QStringLiteral("setKindShown(1,false)"));
        QCOMPARE(js(QStringLiteral("[...document.querySelectorAll('.marker-cluster')].find(e=>"
                                   "e.textContent==='14').querySelector('.zk-ring')"
                                   ".getAttribute('style').split('%,').length"))
                     .toInt(),
                 2);
        js(QStringLiteral("setKindShown(1,true)"));
    }

    // A click on a cluster zooms to its members' bounds.
    void clusterClickZoomsToItsMembers()
    {
        place(town(52.23, 21.01, 20, 0.02, 0));
        setView(52.0, 19.5, 7);
        maptest::runScript(
            QStringLiteral("window.moved = false; map.once('moveend', () => window.moved = true);"
                           "document.querySelector('.marker-cluster').click()"));
        QVERIFY(maptest::waitFor([] { return js(QStringLiteral("window.moved")).toBool(); }));
        QVERIFY(js(QStringLiteral("map.getZoom()")).toInt() >= 11);
        QCOMPARE(
            js(QStringLiteral("markersArray.every(r=>map.getBounds().contains([r.lat,r.lng]))"))
                .toBool(),
            true);
    }

    // Pins at one point (here five at one address, one beside it) are spread
    // out on a click; each can then be opened; a zoom takes them back.
    void pinsAtOnePointSpreadOutOnClick_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("stacked");
        QTest::newRow("deepest zoom, five") << 17 << 5;
        QTest::newRow("clustering zoom, nothing parts them") << 12 << 5;
        QTest::newRow("deepest zoom, spiral of twelve") << 18 << 12;
    }
    void pinsAtOnePointSpreadOutOnClick()
    {
        QFETCH(int, zoom);
        QFETCH(int, stacked);
        QList<Point> points;
        for (int i = 0; i < stacked; ++i)
            points.append({52.2297 + 1e-7 * i, 21.0122, i % 3});
        points.append({52.2297, 21.0600, 0}); // 3 km away
        place(points);
        setView(52.2297, 21.0122, zoom);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.marker-cluster').length")).toInt(),
                 1);
        maptest::runScript(QStringLiteral("document.querySelector('.marker-cluster').click()"));
        // The view stays; each pin of the stack stands apart on its leg.
        QCOMPARE(js(QStringLiteral("map.getZoom()")).toInt(), zoom);
        QCOMPARE(js(QStringLiteral("spider ? spider.pins.size : 0")).toInt(), stacked);
        QCOMPARE(js(QStringLiteral("spider.legs.getLayers().length")).toInt(), stacked);
        const QVariantList spots =
            js(QStringLiteral("[...spider.pins.values()].map(p=>{var q=map.latLngToContainerPoint("
                              "p.getLatLng());return Math.round(q.x)+','+Math.round(q.y)})"))
                .toList();
        QStringList distinct;
        for (const QVariant &spot : spots)
            distinct.append(spot.toString());
        distinct.removeDuplicates();
        QCOMPARE(distinct.size(), stacked);
        for (int i = 0; i < stacked; ++i)
            QVERIFY(js(QStringLiteral("markerElement(%1) !== null").arg(i)).toBool());
        maptest::runScript(QStringLiteral("markerElement(%1).click()").arg(stacked - 1));
        QCOMPARE(js(QStringLiteral("document.querySelector('.leaflet-popup-content').textContent"))
                     .toString(),
                 QStringLiteral("Kontrahent %1").arg(stacked - 1));
        // A pan keeps them spread; a zoom takes them back.
        js(QStringLiteral("programMove(function(){map.panBy([20,10],{animate:false})})"));
        QCOMPARE(js(QStringLiteral("spider ? spider.pins.size : 0")).toInt(), stacked);
        setView(52.2297, 21.0122, zoom - 1);
        QCOMPARE(js(QStringLiteral("spider === null")).toBool(), true);
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('img.leaflet-marker-icon').length === "
                              "[...drawn.keys()].filter(k => k[0] === 'p').length"))
                .toBool(),
            true);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path')"
                                   ".length"))
                     .toInt(),
                 0);
    }

    // Coloured by a field: the pins and the rings take the values' colours,
    // hovering names the values (as text), a value can be hidden, and the
    // counts follow the kinds shown.
    void colouringByValues()
    {
        // Three values over 20 partners in Warsaw (HURT 10, DETAL 6, a
        // hostile name 4), an office, and one partner alone in Gdańsk.
        QList<Point> points = town(52.23, 21.01, 20, 0.01, 0);
        points.append({52.23, 21.01, 3});
        points.append({54.35, 18.65, 1});
        place(points);
        QStringList classes;
        for (int i = 0; i < 20; ++i)
            classes.append(QString::number(i < 10 ? 0 : i < 16 ? 1 : 2));
        classes << QStringLiteral("-1") << QStringLiteral("0");
        const QVariantList counts =
            js(QStringLiteral("setColouring(['HURT','DETAL','<b>Inna</b> & co'],"
                              "['#2e7d32','#8e24aa','#9e9e9e'],[%1])")
                   .arg(classes.join(QLatin1Char(','))))
                .toList();
        QCOMPARE(counts, (QVariantList{11, 6, 4, 1}));
        setView(52.0, 19.5, 7);
        // The lone pin in Gdańsk is drawn in its value's colour.
        const QString src = js(QStringLiteral("markerElement(21).src")).toString();
        QVERIFY(src.startsWith(QLatin1String("data:image/svg+xml")));
        QVERIFY(
            QUrl::fromPercentEncoding(src.toUtf8()).contains(QLatin1String("fill=\"#2e7d32\"")));
        QVERIFY(js(QStringLiteral("markerElement(21).naturalWidth > 0")).toBool());
        const QString ring =
            js(QStringLiteral(
                   "[...document.querySelectorAll('.marker-cluster')].find(e=>"
                   "e.textContent==='21').querySelector('.zk-ring').getAttribute('style')"))
                .toString();
        QVERIFY2(ring.contains(QLatin1String("#2e7d32 0.00% 47.62%")), qPrintable(ring));
        QVERIFY2(ring.contains(QLatin1String("#8e24aa 47.62% 76.19%")), qPrintable(ring));
        QVERIFY2(ring.contains(QLatin1String("#2f5f8f 95.24% 100.00%")), qPrintable(ring));
        js(QStringLiteral("(function(){var m=[...drawn.values()].find(m=>m.zkCell&&"
                          "m.zkCell.count===21);markerLayer.fire('mouseover',{layer:m,"
                          "propagatedFrom:m});})()"));
        QCOMPARE(js(QStringLiteral("document.querySelector('.leaflet-tooltip b') && "
                                   "document.querySelectorAll('.leaflet-tooltip b').length"))
                     .toInt(),
                 1);
        const QString tip =
            js(QStringLiteral("document.querySelector('.leaflet-tooltip').textContent")).toString();
        QVERIFY2(tip.contains(QLatin1String("HURT: 10")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("<b>Inna</b> & co: 4")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("Biura: 1")), qPrintable(tip));
        // A hidden value leaves the map, the clusters and the exports.
        QCOMPARE(js(QStringLiteral("setClassShown(0,false)")).toList(),
                 (QVariantList{11, 6, 4, 1}));
        QCOMPARE(js(QStringLiteral("markerElement(21)")).isNull(), true);
        QVERIFY(js(QStringLiteral("[...document.querySelectorAll('.marker-cluster')].some(e=>"
                                  "e.textContent==='11')"))
                    .toBool());
        QCOMPARE(js(QStringLiteral("shownMarkers().length")).toInt(), 11);
        // A hidden kind leaves the counts.
        js(QStringLiteral("setKindShown(1,false)"));
        QCOMPARE(js(QStringLiteral("classCounts()")).toList(), (QVariantList{10, 6, 4, 1}));
        js(QStringLiteral("setKindShown(1,true)"));
        // Back to the kinds: every pin shows in its kind's colour again.
        js(QStringLiteral("setColouring(null)"));
        QCOMPARE(js(QStringLiteral("markerElement(21).src")).toString(),
                 QStringLiteral("qrc:/zorvik/map/icons/pin_orange.svg"));
    }

    // The pins chosen in the list are ringed; the view's bounds are reported.
    void highlightedPinsAndViewBounds()
    {
        place(town(52.23, 21.01, 5, 0.2, 0) + town(50.06, 19.94, 5, 0.2, 1));
        setView(51.2, 20.5, 7);
        QCOMPARE(js(QStringLiteral("highlightMarkers([1,7,99])")).toInt(), 2);
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('path.zk-highlight').length")).toInt(), 2);
        // A hidden kind's pin loses its ring.
        js(QStringLiteral("setKindShown(1,false)"));
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('path.zk-highlight').length")).toInt(), 1);
        js(QStringLiteral("setKindShown(1,true)"));
        QCOMPARE(js(QStringLiteral("highlightMarkers([])")).toInt(), 0);
        const QVariantList b = js(QStringLiteral("viewBounds()")).toList();
        QCOMPARE(b.size(), 4);
        QVERIFY(b[0].toDouble() < 51.2 && b[2].toDouble() > 51.2);
        QVERIFY(b[1].toDouble() < 20.5 && b[3].toDouble() > 20.5);
    }
};

MAP_TEST_MAIN(TestMapClusters)
#include "test_map_clusters.moc"
