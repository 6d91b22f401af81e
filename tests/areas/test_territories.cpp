// Sales territories: which area a point belongs to (edges, vertices, holes,
// parts, overlapping areas and their precedence), the area file written and
// read back, a file someone else changed meanwhile, invalid files, and the
// import from any GeoJSON by a chosen name property.

#include "areas/Territory.h"
#include "areas/TerritoryBook.h"
#include "areas/TerritoryFile.h"
#include "areas/TerritoryIndex.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

using areas::LngLat;
using areas::Part;
using areas::Ring;
using areas::Territory;

namespace
{

// Builds an open ring (the first corner is not repeated) around the box from (lng0, lat0) to
// (lng1, lat1). The corners run east, then north, then west, so a box with lng1 > lng0 and lat1 >
// lat0 is counter-clockwise.
Ring box(double lng0, double lat0, double lng1, double lat1)
{
    return {{lng0, lat0}, {lng1, lat0}, {lng1, lat1}, {lng0, lat1}};
}

// Each call draws a fresh id from newTerritoryId, so two areas built from the same arguments still
// differ by id. Every area gets the same colour.
Territory area(const QString &name, const QList<Part> &parts, double priority = 0)
{
    Territory t;
    t.id = areas::newTerritoryId();
    t.name = name;
    t.color = QStringLiteral("#112233");
    t.priority = priority;
    t.shape = parts;
    return t;
}

// The sets of areas the cases are asked of, by name.
QList<Territory> fixture(const QString &name)
{
    // Areas are listed in drawing order. For equal priorities the earlier one wins, and the row
    // names below rely on that order.
    if (name == QLatin1String("square"))
        return {area("Kwadrat", {{box(19, 50, 20, 51)}})};
    if (name == QLatin1String("hole"))
        return {area("Pierścień", {{box(21, 50, 23, 52), box(21.5, 50.5, 22.5, 51.5)}})};
    if (name == QLatin1String("parts"))
        return {area("Wyspy", {{box(10, 40, 11, 41)}, {box(12, 40, 13, 41)}})};
    // A bar across and a bar up and down, crossing each other.
    if (name == QLatin1String("crossing"))
        return {area("Poziomy", {{box(0, 0, 4, 1)}}), area("Pionowy", {{box(1, -1, 2, 2)}})};
    // Same geometry as "crossing", but the later bar has priority 1 against the default 0, so it
    // should take their overlap.
    if (name == QLatin1String("crossing, later higher"))
        return {area("Poziomy", {{box(0, 0, 4, 1)}}), area("Pionowy", {{box(1, -1, 2, 2)}}, 1)};
    // The first bar gets priority −1, so the second bar with the default 0 ranks above it, even
    // though the first bar comes first in the list.
    if (name == QLatin1String("crossing, negative"))
        return {area("Poziomy", {{box(0, 0, 4, 1)}}, -1), area("Pionowy", {{box(1, -1, 2, 2)}})};
    // Neighbours with one border.
    if (name == QLatin1String("neighbours"))
        return {area("Zachód", {{box(19, 50, 20, 51)}}), area("Wschód", {{box(20, 50, 21, 51)}})};
    // The east square's priority 2 should let it claim the shared border at longitude 20, which
    // the list order alone gives to the west square.
    if (name == QLatin1String("neighbours, east higher"))
        return {area("Zachód", {{box(19, 50, 20, 51)}}),
                area("Wschód", {{box(20, 50, 21, 51)}}, 2)};
    // An area inside another, drawn later with the same priority: it stays
    // empty, as the precedence asks; with a higher one it takes its part.
    if (name == QLatin1String("nested"))
        return {area("Duży", {{box(15, 45, 25, 55)}}), area("Mały", {{box(19, 50, 20, 51)}})};
    // The small square lies wholly inside the large one. Only priority 5 lets it win any point,
    // because with equal priority the earlier large area covers all of it.
    if (name == QLatin1String("nested, small higher"))
        return {area("Duży", {{box(15, 45, 25, 55)}}), area("Mały", {{box(19, 50, 20, 51)}}, 5)};
    // Any unknown name, such as the "none" row, gives an empty list, so the index has no areas at
    // all.
    return {};
}

// A saw-tooth of many vertices with axis-parallel edges: large enough for
// the index's grid of cells, with points exactly on its edges.
Ring sawTooth(int teeth)
{
    // With teeth = 250, step is 0.004. Each tooth adds four vertices, giving 1000, plus the three
    // closing ones, for 1003 in all. Teeth rise from latitude 50.5 to 51 and are 0.002 wide. The
    // base runs back along latitude 50 to longitude 14.
    Ring ring;
    const double step = 1.0 / teeth;
    for (int i = 0; i < teeth; ++i) {
        ring.append({14 + i * step, 50.5});
        ring.append({14 + i * step, 51});
        ring.append({14 + (i + 0.5) * step, 51});
        ring.append({14 + (i + 0.5) * step, 50.5});
    }
    // The closing path runs from the last tooth's foot down the east side to 50, west along 50,
    // and back to (14, 50.5), which is the first vertex.
    ring.append({15, 50.5});
    ring.append({15, 50});
    ring.append({14, 50});
    return ring;
}

// Ray casting in the plane the map is drawn in, as a second opinion for
// points that lie on no edge.
double mercatorY(double lat)
{
    // The Mercator y of a latitude is in degree units. Latitude 0 gives ln(tan(π/4)) = 0, and the
    // value grows with latitude.
    const double pi = std::acos(-1.0);
    return std::log(std::tan(pi / 4 + lat * pi / 360)) * 180 / pi;
}
// This is an even-odd ray cast eastward from the point. Each edge that the horizontal line through
// the point crosses to the east toggles inside. For sawTooth rings every edge is axis-parallel and
// mercatorY is monotonic, so the result matches the same test done in plain degrees.
bool insideRing(const Ring &ring, double lat, double lng)
{
    const double y = mercatorY(lat);
    bool inside = false;
    // j starts at the last vertex, so the edge that closes the ring back to the first vertex is
    // also tested. A repeated closing vertex would only add a zero-length edge, which never passes
    // the crossing test.
    for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double yi = mercatorY(ring[i].lat), yj = mercatorY(ring[j].lat);
        // Horizontal edges have yi == yj and fail the first condition, so the division never sees
        // a zero denominator. For vertical edges both longitudes are equal, so the crossing
        // longitude is simply that longitude.
        if ((yi > y) != (yj > y) &&
            lng < (ring[j].lng - ring[i].lng) * (y - yi) / (yj - yi) + ring[i].lng)
            inside = !inside;
    }
    return inside;
}

// A file that is missing or unreadable gives an empty array. The "removed" case compares against
// that.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate means a shorter payload fully replaces a longer file. The size check catches a short
// write.
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

QByteArray collection(const QJsonArray &features)
{
    // Wraps the features in a FeatureCollection and serialises it as indented JSON text. The tests
    // then feed those bytes to the readers or write them to disk.
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}})
        .toJson();
}

QJsonObject feature(const QJsonObject &geometry, const QJsonObject &props)
{
    return {{"type", "Feature"}, {"geometry", geometry}, {"properties", props}};
}

QJsonObject polygon(double lng0, double lat0, double lng1, double lat1)
{
    // Unlike box, this ring is closed, with the first position repeated as a fifth. Five positions
    // give four distinct corners.
    return {{"type", "Polygon"},
            {"coordinates", QJsonArray{QJsonArray{QJsonArray{lng0, lat0}, QJsonArray{lng1, lat0},
                                                  QJsonArray{lng1, lat1}, QJsonArray{lng0, lat1},
                                                  QJsonArray{lng0, lat0}}}}};
}

} // namespace

class TestTerritories : public QObject
{
    Q_OBJECT
  private slots:
    // Each row names a fixture, a point given as latitude then longitude, and the name of the area
    // that must win. Points on edges and vertices must count as inside. The last two rows cover no
    // areas at all and a NaN latitude.
    void pointBelongs_data()
    {
        QTest::addColumn<QString>("areas");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<QString>("expected"); // empty: outside every area

        QTest::newRow("inside") << "square" << 50.5 << 19.5 << "Kwadrat";
        QTest::newRow("on an edge up and down") << "square" << 50.5 << 20.0 << "Kwadrat";
        QTest::newRow("on an edge across") << "square" << 51.0 << 19.25 << "Kwadrat";
        QTest::newRow("on a vertex") << "square" << 50.0 << 19.0 << "Kwadrat";
        QTest::newRow("on the far vertex") << "square" << 51.0 << 20.0 << "Kwadrat";
        // One millionth of a degree past the east edge must already be outside, so the edge
        // tolerance has to be smaller than that.
        QTest::newRow("just beyond an edge") << "square" << 50.5 << 20.000001 << "";
        QTest::newRow("beyond a vertex") << "square" << 51.000001 << 20.0 << "";
        QTest::newRow("in the hole") << "hole" << 51.0 << 22.0 << "";
        QTest::newRow("on the hole's edge") << "hole" << 51.0 << 21.5 << "Pierścień";
        QTest::newRow("on the hole's vertex") << "hole" << 51.5 << 22.5 << "Pierścień";
        QTest::newRow("between hole and outer edge") << "hole" << 50.2 << 21.2 << "Pierścień";
        QTest::newRow("first part") << "parts" << 40.5 << 10.5 << "Wyspy";
        QTest::newRow("second part") << "parts" << 40.5 << 12.5 << "Wyspy";
        QTest::newRow("between the parts") << "parts" << 40.5 << 11.5 << "";
        QTest::newRow("on the second part's edge") << "parts" << 40.5 << 13.0 << "Wyspy";
        // Latitude 0.5 and longitude 1.5 lie in both bars. With equal priorities the bar listed
        // first is expected to win.
        QTest::newRow("crossing: where both are, first wins")
            << "crossing" << 0.5 << 1.5 << "Poziomy";
        QTest::newRow("crossing: only the later one") << "crossing" << 1.5 << 1.5 << "Pionowy";
        QTest::newRow("crossing: only the first one") << "crossing" << 0.5 << 3.0 << "Poziomy";
        QTest::newRow("crossing: higher priority wins")
            << "crossing, later higher" << 0.5 << 1.5 << "Pionowy";
        QTest::newRow("crossing: a negative priority loses to 0")
            << "crossing, negative" << 0.5 << 1.5 << "Pionowy";
        // Longitude 20 is the east edge of the west square and the west edge of the east square.
        // Both contain it, so list order decides.
        QTest::newRow("shared border: first in the list")
            << "neighbours" << 50.5 << 20.0 << "Zachód";
        QTest::newRow("shared border: higher priority")
            << "neighbours, east higher" << 50.5 << 20.0 << "Wschód";
        QTest::newRow("shared corner: first in the list")
            << "neighbours" << 51.0 << 20.0 << "Zachód";
        // (50.5, 19.5) is inside both squares. With equal priority the large area, listed first,
        // takes it.
        QTest::newRow("nested, same priority: the first") << "nested" << 50.5 << 19.5 << "Duży";
        QTest::newRow("nested, higher priority: the small one")
            << "nested, small higher" << 50.5 << 19.5 << "Mały";
        QTest::newRow("nested: outside the small one")
            << "nested, small higher" << 47.0 << 17.0 << "Duży";
        QTest::newRow("no areas") << "none" << 50.5 << 19.5 << "";
        // A NaN latitude must fall in no area rather than match by a failed comparison.
        QTest::newRow("not a number") << "square" << std::nan("") << 19.5 << "";
    }
    void pointBelongs()
    {
        QFETCH(QString, areas);
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(QString, expected);
        const QList<Territory> list = fixture(areas);
        const areas::TerritoryIndex index(list);
        const int found = index.areaOf(lat, lng);
        // An index of −1 or below means no area. It maps to the empty name that the rows use for
        // "outside".
        QCOMPARE(found < 0 ? QString() : list.at(found).name, expected);
        // The batch form gives the same answer and counts it once.
        const areas::Assignment a = index.assign({{lat, lng, 1}});
        QCOMPARE(a.areaOf.at(0), found);
        // Exactly one of total(found) and outsideTotal must hold the single point.
        QCOMPARE(found < 0 ? a.outsideTotal() : a.total(found), 1);
        QCOMPARE(a.outside[1], found < 0 ? 1 : 0);
    }

    // Rings as they come from other tools: clockwise, closed or not.
    void ringDirectionDoesNotMatter_data()
    {
        QTest::addColumn<bool>("clockwise");
        QTest::newRow("counter-clockwise") << false;
        QTest::newRow("clockwise") << true;
    }
    void ringDirectionDoesNotMatter()
    {
        QFETCH(bool, clockwise);
        // Both rings start counter-clockwise from box. One row reverses the outer ring only. The
        // other reverses the hole and also closes the outer ring, so the two rows cover different
        // mixes of direction and closure.
        Ring outer = box(21, 50, 23, 52);
        Ring hole = box(21.5, 50.5, 22.5, 51.5);
        if (clockwise) {
            std::reverse(outer.begin(), outer.end());
        } else {
            std::reverse(hole.begin(), hole.end());
            outer.append(outer.constFirst()); // closed
        }
        const areas::TerritoryIndex index({area("A", {{outer, hole}})});
        // (50.2, 21.2) lies in the band between the outer edge and the hole, so it must belong to
        // area 0. (51.0, 22.0) is the hole's centre and must be outside.
        QCOMPARE(index.areaOf(50.2, 21.2), 0);
        QCOMPARE(index.areaOf(51.0, 22.0), -1);
    }

    // An area of many vertices goes through the grid of cells; its answers
    // must be the polygon's own: the vertices and edges inside, the rest as
    // ray casting says.
    void manyVerticesAgreeWithTheirPolygon()
    {
        // With 1003 vertices the index has to use its grid of cells, which this test exists to
        // exercise.
        const Ring ring = sawTooth(250);
        QVERIFY(ring.size() > 1000);
        const QList<Territory> list{area("Piła", {{ring}})};
        const areas::TerritoryIndex index(list);
        // Every vertex must count as inside, including the tips and feet of all 250 teeth.
        for (const LngLat &v : ring)
            QVERIFY2(index.areaOf(v.lat, v.lng) == 0,
                     qPrintable(QStringLiteral("vertex %1 %2").arg(v.lat).arg(v.lng)));
        // Midpoints of the edges (each edge is axis-parallel: exact).
        for (qsizetype i = 0; i < ring.size(); ++i) {
            const LngLat &a = ring[i];
            const LngLat &b = ring[(i + 1) % ring.size()];
            // On a horizontal edge only the longitude is averaged, and on a vertical edge only the
            // latitude. The midpoint therefore lies exactly on the edge in any projection.
            const double lat = a.lat == b.lat ? a.lat : (a.lat + b.lat) / 2;
            const double lng = a.lng == b.lng ? a.lng : (a.lng + b.lng) / 2;
            if (a.lat == b.lat || a.lng == b.lng)
                QCOMPARE(index.areaOf(lat, lng), 0);
        }
        // A fixed seed makes the 20000 points the same on every run. They cover latitudes 49.9 to
        // 51.1 and longitudes 13.9 to 15.1, which is the ring's bounding box plus a 0.1 margin on
        // each side.
        QRandomGenerator random(28);
        std::vector<areas::PlacedPoint> points;
        for (int i = 0; i < 20000; ++i)
            points.push_back({49.9 + random.generateDouble() * 1.2,
                              13.9 + random.generateDouble() * 1.2, i % 3});
        // The points are assigned with 2 as the second argument. The per-point answers are then
        // checked one by one against the ray cast.
        const areas::Assignment a = index.assign(points, 2);
        int inside = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const bool expected = insideRing(ring, points[i].lat, points[i].lng);
            QVERIFY2((a.areaOf[i] == 0) == expected,
                     qPrintable(QStringLiteral("%1 %2").arg(points[i].lat).arg(points[i].lng)));
            inside += expected;
        }
        // The ring covers the base of 1 by 0.5 plus half of the tooth band of 1 by 0.5, which is
        // 0.75 square degrees. The sample area is 1.44, so about 0.52 × 20000 ≈ 10400 points
        // should fall inside. The bounds only rule out a degenerate shape.
        QVERIFY(inside > 5000 && inside < 15000);
        QCOMPARE(a.total(0), inside);
        QCOMPARE(a.outsideTotal(), 20000 - inside);
    }

    // Every partner is counted once, whatever the threads.
    void countsAddUp()
    {
        // The list holds four areas. Indices 0 and 1 are the crossing bars, and 2 and 3 are the
        // neighbouring squares.
        const QList<Territory> list = fixture("crossing") + fixture("neighbours");
        const areas::TerritoryIndex index(list);
        QRandomGenerator random(7);
        std::vector<areas::PlacedPoint> points;
        // Odd i samples around the crossing bars, and even i samples around the neighbours. Each
        // range is wider than its areas, so some points land outside.
        for (int i = 0; i < 60000; ++i)
            points.push_back(i % 2 ? areas::PlacedPoint{-1.5 + random.generateDouble() * 4,
                                                        -0.5 + random.generateDouble() * 5, i % 3}
                                   : areas::PlacedPoint{49.5 + random.generateDouble() * 2,
                                                        18.5 + random.generateDouble() * 3, i % 3});
        const areas::Assignment one = index.assign(points, 1);
        const areas::Assignment two = index.assign(points, 2);
        // Running with 1 and with 2 as the second argument must give identical per-point results
        // and identical per-area counts.
        QCOMPARE(one.areaOf, two.areaOf);
        int sum = one.outsideTotal();
        for (int a = 0; a < int(list.size()); ++a) {
            sum += one.total(a);
            // Each area's total must equal the number of points that areaOf assigns to it. Added
            // to the outside total, the totals must account for every point exactly once.
            QCOMPARE(one.total(a), int(std::count(one.areaOf.begin(), one.areaOf.end(), a)));
            QVERIFY(one.total(a) > 0);
            QCOMPARE(one.counts[a], two.counts[a]);
        }
        QCOMPARE(sum, int(points.size()));
        QVERIFY(one.outsideTotal() > 0);
    }

    void fileRoundTrip()
    {
        const QString path = testsupport::tempDir() + QStringLiteral("/teren/obszary.geojson");
        // The list holds four areas. Index 0 has a hole, index 1 has two parts, and the last two
        // are nested with priorities 0 and 5.
        QList<Territory> list =
            fixture("hole") + fixture("parts") + fixture("nested, small higher");
        list[0].person = QStringLiteral("Anna Żak");
        // The mixed-case colour must come back exactly as written, so it must not be normalised to
        // lower case.
        list[0].color = QStringLiteral("#A0b1C2");
        list[1].priority = 2.5;
        // An extra property that the area has no field for must survive the round trip in
        // otherProperties.
        list[1].otherProperties.insert(QStringLiteral("region"), QStringLiteral("Południe"));
        areas::TerritoryFile file(path);
        QString error;
        // This is a fresh file with no earlier load, and the save is expected to go through.
        QCOMPARE(file.save(list, &error), areas::TerritoryFile::SaveResult::Saved);

        QList<Territory> back;
        areas::TerritoryFile again(path);
        QVERIFY2(again.load(&back, &error), qPrintable(error));
        QCOMPARE(back.size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            // A new TerritoryFile reads the file, so only what was written to disk can match here,
            // including the ids.
            QCOMPARE(back[i].id, list[i].id);
            QCOMPARE(back[i].name, list[i].name);
            QCOMPARE(back[i].person, list[i].person);
            QCOMPARE(back[i].color, list[i].color);
            QCOMPARE(back[i].priority, list[i].priority);
            QCOMPARE(back[i].otherProperties, list[i].otherProperties);
            QCOMPARE(back[i].shape.size(), list[i].shape.size());
            for (qsizetype p = 0; p < list[i].shape.size(); ++p) {
                QCOMPARE(back[i].shape[p].size(), list[i].shape[p].size());
                for (qsizetype r = 0; r < list[i].shape[p].size(); ++r) {
                    const Ring &b = back[i].shape[p][r];
                    const Ring &l = list[i].shape[p][r];
                    // The same positions, maybe in the other direction.
                    QCOMPARE(b.size(), l.size());
                    for (const LngLat &pos : l)
                        QVERIFY(b.contains(pos));
                }
            }
        }
        // The written file is GeoJSON as others read it: closed rings, the
        // properties by their names.
        const QJsonObject root = QJsonDocument::fromJson(read(path)).object();
        // The hole area has one part, so it is written as a Polygon. Its outer ring must repeat
        // the first position at the end.
        const QJsonObject first = root["features"].toArray()[0].toObject();
        QCOMPARE(first["geometry"].toObject()["type"].toString(), QStringLiteral("Polygon"));
        const QJsonArray outer = first["geometry"]["coordinates"][0].toArray();
        QCOMPARE(outer.first(), outer.last());
        QCOMPARE(first["properties"]["osoba"].toString(), QStringLiteral("Anna Żak"));
        // The two-part area is written as a MultiPolygon, and its priority 2.5 is stored as a
        // number under priorytet.
        QCOMPARE(root["features"][1]["geometry"]["type"].toString(),
                 QStringLiteral("MultiPolygon"));
        QCOMPARE(root["features"][1]["properties"]["priorytet"].toDouble(), 2.5);
    }

    void missingFileHasNoAreas()
    {
        areas::TerritoryFile file(testsupport::tempDir() + QStringLiteral("/brak.geojson"));
        // The list starts non-empty to show that loading a missing file clears it. A missing file
        // is a successful load with no error text.
        QList<Territory> list = fixture("square");
        QString error;
        QVERIFY(file.load(&list, &error));
        QVERIFY(list.isEmpty());
        QVERIFY(error.isEmpty());
    }

    void defaultsOfAFile()
    {
        // Two identical features with no properties at all test what the reader fills in for them.
        const QByteArray json = collection(
            {feature(polygon(19, 50, 20, 51), {}), feature(polygon(19, 50, 20, 51), {})});
        QList<Territory> list;
        QString error;
        QVERIFY2(areas::readTerritories(json, "a.geojson", &list, &error), qPrintable(error));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].priority, 0.0);
        // Names default by 1-based position, and ids and colours are generated distinct for each
        // area.
        QCOMPARE(list[0].name, QStringLiteral("Obszar 1"));
        QVERIFY(areas::isColor(list[0].color));
        QVERIFY(list[0].color != list[1].color);
        QVERIFY(!list[0].id.isEmpty() && list[0].id != list[1].id);
    }

    // What happens to the file between reading and saving.
    void fileChangedMeanwhile_data()
    {
        // Each row changes the file between load and save in some way and states whether save must
        // report a conflict.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("rewritten, same size") << "same size" << true;
        QTest::newRow("rewritten, other size") << "other size" << true;
        QTest::newRow("only touched") << "touched" << false;
        QTest::newRow("removed") << "removed" << true;
        QTest::newRow("saved by us before") << "saved by us" << false;
    }
    void fileChangedMeanwhile()
    {
        QFETCH(QString, change);
        QFETCH(bool, conflict);
        const QString path = testsupport::tempDir() + QStringLiteral("/obszary.geojson");
        const QList<Territory> mine = fixture("square");
        // The file starts as the serialised "parts" list. The save later attempts to put the
        // "square" list in its place.
        write(path, areas::territoriesJson(fixture("parts")));
        areas::TerritoryFile file(path);
        QList<Territory> list;
        QString error;
        QVERIFY(file.load(&list, &error));
        const QByteArray original = read(path);
        QByteArray theirs = original;
        if (change == QLatin1String("same size")) {
            // One digit another, the time kept: only the content tells.
            const QDateTime time = QFileInfo(path).lastModified();
            theirs.replace("Wyspy", "Wyspa");
            QCOMPARE(theirs.size(), original.size());
            write(path, theirs);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("other size")) {
            theirs = areas::territoriesJson(fixture("crossing"));
            write(path, theirs);
        } else if (change == QLatin1String("touched")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The time moves a minute ahead while the content stays the same. This must not count
            // as a conflict, so time alone is not enough to raise one.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                  QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("removed")) {
            // A file that disappeared after loading counts as changed, and a normal save must not
            // recreate it.
            QVERIFY(QFile::remove(path));
        } else if (change == QLatin1String("saved by us")) {
            // A save of our own updates what the file object knows. The later save of mine must
            // therefore go through.
            QCOMPARE(file.save(fixture("crossing"), &error),
                     areas::TerritoryFile::SaveResult::Saved);
            theirs = read(path);
        }
        // changedOnDisk has to agree with the row before any save is attempted.
        QCOMPARE(file.changedOnDisk(), conflict);
        const auto result = file.save(mine, &error);
        if (conflict) {
            QCOMPARE(result, areas::TerritoryFile::SaveResult::Conflict);
            // A refused save leaves the other writer's bytes in place. In the removed case there
            // must still be no file.
            QCOMPARE(read(path), change == QLatin1String("removed") ? QByteArray() : theirs);
            QCOMPARE(QFile::exists(path), change != QLatin1String("removed"));
            // The user chose to overwrite.
            QCOMPARE(file.save(mine, &error, true), areas::TerritoryFile::SaveResult::Saved);
        } else {
            QCOMPARE(result, areas::TerritoryFile::SaveResult::Saved);
        }
        // Whichever path was taken, the file now holds exactly the serialised form of mine.
        QCOMPARE(read(path), areas::territoriesJson(mine));
        // What was saved is now what is known: the next save goes through.
        QVERIFY(!file.changedOnDisk());
        QCOMPARE(file.save(mine, &error), areas::TerritoryFile::SaveResult::Saved);
        // Nothing left beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("obszary.geojson")});
    }

    void fileThatAppearedIsNotOverwritten()
    {
        const QString path = testsupport::tempDir() + QStringLiteral("/nowy.geojson");
        areas::TerritoryFile file(path);
        QList<Territory> list;
        QString error;
        // Loading when no file exists records that absence as the known state. A file that appears
        // afterwards is then treated as someone else's change.
        QVERIFY(file.load(&list, &error));
        const QByteArray theirs = areas::territoriesJson(fixture("parts"));
        write(path, theirs);
        QCOMPARE(file.save(fixture("square"), &error), areas::TerritoryFile::SaveResult::Conflict);
        QCOMPARE(read(path), theirs);
    }

    void saveFailureIsSaid()
    {
        // A folder where the file should be.
        const QString path = testsupport::tempDir() + QStringLiteral("/folder.geojson");
        // A directory at the file's path makes both reading and writing fail. The path appears in
        // each message in native separator form.
        QVERIFY(QDir().mkpath(path));
        areas::TerritoryFile file(path);
        QString error;
        QList<Territory> list;
        QVERIFY(!file.load(&list, &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY(error.startsWith(QStringLiteral("Nie można odczytać pliku obszarów")));
        error.clear();
        // The third argument, set to true, overwrites regardless of changes on disk. That way the
        // failure comes from writing itself, not from a conflict check.
        QCOMPARE(file.save(fixture("square"), &error, true),
                 areas::TerritoryFile::SaveResult::Failed);
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku obszarów")),
                 qPrintable(error));
        QVERIFY(error.contains(QDir::toNativeSeparators(path)));
    }

    // Each row pairs bad content with a fragment that the error message must contain. The
    // fragments are matched as written, so changing the reader's wording breaks these rows.
    void invalidFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("said");
        const QJsonObject ok = polygon(19, 50, 20, 51);
        QTest::newRow("not JSON") << QByteArray("{\"type\": \"FeatureCollection\", ")
                                  << "nie jest prawidłowym plikiem GeoJSON";
        QTest::newRow("empty") << QByteArray() << "nie jest prawidłowym plikiem GeoJSON";
        QTest::newRow("a list") << QByteArray("[1, 2]") << "FeatureCollection";
        QTest::newRow("no features")
            << QByteArray("{\"type\": \"FeatureCollection\"}") << "FeatureCollection";
        // Features are numbered from 1, and the feature's name, when it has one, is quoted in the
        // message.
        QTest::newRow("a point") << collection(
                                        {feature(QJsonObject{{"type", "Point"},
                                                             {"coordinates", QJsonArray{19, 50}}},
                                                 {{"nazwa", "Punkt"}})})
                                 << "obiekt nr 1 („Punkt”): geometria Point nie jest wielokątem";
        QTest::newRow("no geometry")
            << collection({feature(ok, {}), QJsonObject{{"type", "Feature"}}})
            << "obiekt nr 2: brak geometrii";
        // The ring has three positions, but the last repeats the first, which leaves only two
        // distinct points.
        QTest::newRow("two positions")
            << collection({feature(
                   QJsonObject{
                       {"type", "Polygon"},
                       {"coordinates", QJsonArray{QJsonArray{QJsonArray{19, 50}, QJsonArray{20, 50},
                                                             QJsonArray{19, 50}}}}},
                   {})})
            << "mniej niż trzy różne punkty";
        // The top edge at latitude 91 is beyond the allowed range.
        QTest::newRow("latitude out of range")
            << collection({feature(polygon(19, 50, 20, 91), {})}) << "poza zakresem";
        QTest::newRow("position is text")
            << collection({feature(
                   QJsonObject{{"type", "Polygon"},
                               {"coordinates", QJsonArray{QJsonArray{QJsonArray{"19", "50"}}}}},
                   {})})
            << "parą liczb";
        QTest::newRow("bad colour") << collection({feature(ok, {{"kolor", "czerwony"}})})
                                    << "kolor „czerwony” nie ma postaci #rrggbb";
        QTest::newRow("priority as text")
            << collection({feature(ok, {{"priorytet", "wysoki"}})}) << "priorytet nie jest liczbą";
        QTest::newRow("name is a list") << collection({feature(ok, {{"nazwa", QJsonArray{1}}})})
                                        << "właściwość „nazwa” nie jest tekstem";
    }
    void invalidFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, said);
        const QString path = testsupport::tempDir() + QStringLiteral("/zły plik.geojson");
        write(path, json);
        areas::TerritoryFile file(path);
        QList<Territory> list = fixture("square");
        QString error;
        // The list was pre-filled with one area. After the failed load it must still hold exactly
        // that area.
        QVERIFY(!file.load(&list, &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY2(error.contains(said), qPrintable(error));
        QVERIFY(error.startsWith(QStringLiteral("Plik obszarów ")));
        // Nothing was taken from it, and it is not overwritten unasked.
        QCOMPARE(list.size(), 1);
        // After a failed load a normal save is refused and the bytes on disk stay as they were.
        // Only a save with overwrite set to true could replace them.
        QCOMPARE(file.save(list, &error), areas::TerritoryFile::SaveResult::Conflict);
        QCOMPARE(read(path), json);
    }

    void importByChosenProperty_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QStringList>("names");
        // Features without the chosen property fall back to a name numbered by their position
        // among imported areas. The third imported area is the fifth feature, yet it becomes
        // Obszar 3.
        QTest::newRow("postal code") << "KOD" << QStringList{"31-154", "30-001", "Obszar 3"};
        // Numeric values become text: 12 becomes "12" and 7.5 becomes "7.5".
        QTest::newRow("number") << "NR" << QStringList{"12", "7.5", "Obszar 3"};
        // Two areas may share a name, so duplicates are not renamed.
        QTest::newRow("district") << "gmina" << QStringList{"Kraków", "Kraków", "Wieliczka"};
        QTest::newRow("missing everywhere")
            << "brak" << QStringList{"Obszar 1", "Obszar 2", "Obszar 3"};
    }
    void importByChosenProperty()
    {
        QFETCH(QString, property);
        QFETCH(QStringList, names);
        const QJsonObject multi{
            {"type", "MultiPolygon"},
            {"coordinates", QJsonArray{polygon(10, 40, 11, 41)["coordinates"],
                                       polygon(12, 40, 13, 41)["coordinates"]}}};
        // Of the five features, the Point and the LineString are not areas. The polygon, the
        // two-part MultiPolygon and the last polygon become areas 0, 1 and 2.
        const QByteArray json = collection({
            feature(polygon(19, 50, 20, 51), {{"KOD", "31-154"}, {"NR", 12}, {"gmina", "Kraków"}}),
            feature(QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{19, 50}}},
                    {{"KOD", "00-001"}, {"gmina", "Warszawa"}}),
            feature(multi, {{"KOD", "30-001"}, {"NR", 7.5}, {"gmina", "Kraków"}}),
            feature(QJsonObject{{"type", "LineString"},
                                {"coordinates", QJsonArray{QJsonArray{1, 1}, QJsonArray{2, 2}}}},
                    {{"KOD", "00-002"}}),
            feature(polygon(21, 50, 22, 51), {{"gmina", "Wieliczka"}, {"kolor", "#00ff00"}}),
        });
        // The names offered: the most common first.
        const QStringList offered = areas::importPropertyNames(json);
        // Across all five features, KOD and gmina each appear in four and NR in two. The test
        // fixes KOD ahead of gmina.
        QCOMPARE(offered.value(0), QStringLiteral("KOD"));
        QCOMPARE(offered.value(1), QStringLiteral("gmina"));
        QVERIFY(offered.contains(QStringLiteral("NR")));

        areas::ImportResult result;
        QString error;
        QVERIFY2(areas::importTerritories(json, "gminy.geojson", property, 0, &result, &error),
                 qPrintable(error));
        // The two non-area features are counted as skipped rather than failing the import.
        QCOMPARE(result.skipped, 2);
        QStringList got;
        for (const Territory &t : result.territories)
            got << t.name;
        QCOMPARE(got, names);
        QCOMPARE(result.territories[1].shape.size(), 2);
        // The last feature's kolor property is taken as its colour. Areas without one are given
        // distinct generated colours.
        QCOMPARE(result.territories[2].color, QStringLiteral("#00ff00"));
        QVERIFY(areas::isColor(result.territories[0].color));
        QVERIFY(result.territories[0].color != result.territories[1].color);
        QCOMPARE(result.territories[0].priority, 0.0);
        QVERIFY(result.territories[0].person.isEmpty());
        // The imported areas count partners as drawn ones do.
        const areas::TerritoryIndex index(result.territories);
        // (40.5, 12.5) lies in the MultiPolygon's second part, so it belongs to area 1. (50.5,
        // 21.5) lies in the last polygon, area 2.
        QCOMPARE(index.areaOf(40.5, 12.5), 1);
        QCOMPARE(index.areaOf(50.5, 21.5), 2);
    }

    void importWithoutAreas()
    {
        const QByteArray json = collection({feature(
            QJsonObject{{"type", "Point"}, {"coordinates", QJsonArray{19, 50}}}, {{"KOD", "1"}})});
        areas::ImportResult result;
        QString error;
        // A file that yields no areas at all fails the import. Both this failure and the non-JSON
        // one name the given file name in the error.
        QVERIFY(!areas::importTerritories(json, "punkty.geojson", "KOD", 0, &result, &error));
        QVERIFY2(error.contains(QStringLiteral("punkty.geojson")), qPrintable(error));
        QVERIFY(!areas::importTerritories("nie json", "x.geojson", "KOD", 0, &result, &error));
        QVERIFY(error.contains(QStringLiteral("x.geojson")));
    }

    // Two people on one shared file: the second one's save is held back
    // until it overwrites or reads the file again.
    void twoPeopleOnOneFile()
    {
        const QString path = testsupport::tempDir() + QStringLiteral("/wspólny.geojson");
        // Both books load while no file exists, so each of them records an absent file as its
        // known state.
        areas::TerritoryBook anna(path), jan(path);
        QString error;
        QVERIFY(anna.load(&error));
        QVERIFY(jan.load(&error));
        const QString first = anna.add({{box(19, 50, 20, 51)}});
        QVERIFY(anna.modified());
        QCOMPARE(anna.save(&error), areas::TerritoryFile::SaveResult::Saved);
        QVERIFY(!anna.modified());

        const QString janAreaId = jan.add({{box(20, 50, 21, 51)}});
        // The first book's save created the file, so the second book's save is refused. Its added
        // area stays in memory, unsaved, at index 0.
        QCOMPARE(jan.save(&error), areas::TerritoryFile::SaveResult::Conflict);
        QVERIFY(jan.modified());
        QCOMPARE(jan.indexOf(janAreaId), 0); // kept until the user chooses
        // Read again: Anna's area, Jan's unsaved one gone.
        QVERIFY(jan.load(&error));
        QCOMPARE(jan.territories().size(), 1);
        QCOMPARE(jan.territories()[0].id, first);
        QVERIFY(!jan.modified());
        QVERIFY(jan.setDetails(first, QStringLiteral(" Kraków "), QStringLiteral("Jan"),
                               QStringLiteral("#00aa00"), 3));
        QCOMPARE(jan.save(&error), areas::TerritoryFile::SaveResult::Saved);
        // Now Anna is the one behind; she chooses to overwrite.
        QVERIFY(anna.remove(first));
        // The second book has since saved, so the first book is now behind. Its normal save is
        // refused, and only the save with overwrite set to true goes through.
        QCOMPARE(anna.save(&error), areas::TerritoryFile::SaveResult::Conflict);
        QCOMPARE(anna.save(&error, true), areas::TerritoryFile::SaveResult::Saved);
        QVERIFY(jan.load(&error));
        QVERIFY(jan.territories().isEmpty());
    }

    void editingTheList()
    {
        areas::TerritoryBook book(testsupport::tempDir() + QStringLiteral("/a.geojson"));
        const QString a = book.add({{box(0, 0, 4, 1)}});
        const QString b = book.add({{box(1, -1, 2, 2)}});
        // New areas are named by a counter that does not reuse names. After the first area is
        // removed, the next one is still Obszar 3 even though only two areas remain.
        QCOMPARE(book.territories()[0].name, QStringLiteral("Obszar 1"));
        QCOMPARE(book.territories()[1].name, QStringLiteral("Obszar 2"));
        QVERIFY(book.territories()[0].color != book.territories()[1].color);
        QVERIFY(book.remove(a));
        const QString c = book.add({{box(5, 5, 6, 6)}});
        // A name that is taken is not given twice.
        QCOMPARE(book.territories()[1].name, QStringLiteral("Obszar 3"));
        // An added area goes to the end of the list.
        QCOMPARE(book.indexOf(c), 1);
        // Nothing unusable goes in.
        QVERIFY(!book.setDetails(b, QStringLiteral("  "), QString(), QStringLiteral("#000000"), 0));
        QVERIFY(!book.setDetails(b, QStringLiteral("X"), QString(), QStringLiteral("red"), 0));
        QVERIFY(!book.setDetails(b, QStringLiteral("X"), QString(), QStringLiteral("#000000"),
                                 std::nan("")));
        QVERIFY(!book.setDetails(QStringLiteral("nie ma"), QStringLiteral("X"), QString(),
                                 QStringLiteral("#000000"), 0));
        QCOMPARE(book.territories()[0].name, QStringLiteral("Obszar 2"));
        // A shape with no parts is rejected.
        QVERIFY(!book.setShape(b, {}));
        // The order decides between equal priorities.
        QVERIFY(book.setShape(c, {{box(1, 0, 2, 1)}}));
        // b spans latitudes −1 to 2 and c spans 0 to 1, both at longitudes 1 to 2, so both contain
        // (0.5, 1.5). With list [b, c] and equal priorities, index 0 is b.
        QCOMPARE(areas::TerritoryIndex(book.territories()).areaOf(0.5, 1.5), 0);
        QVERIFY(book.move(c, -1));
        QVERIFY(!book.move(c, -1));
        QCOMPARE(areas::TerritoryIndex(book.territories()).areaOf(0.5, 1.5), 0);
        QCOMPARE(book.territories()[0].id, c);
    }

    void defaultPathIsInTheApplicationDataFolder()
    {
        // defaultPath has to end in territories.geojson. pathOr falls back to it for a blank path
        // and returns any other path unchanged.
        QCOMPARE(QFileInfo(areas::TerritoryFile::defaultPath()).fileName(),
                 QStringLiteral("territories.geojson"));
        QCOMPARE(areas::TerritoryFile::pathOr(QStringLiteral(" ")),
                 areas::TerritoryFile::defaultPath());
        QCOMPARE(areas::TerritoryFile::pathOr(QStringLiteral("/wspólny/zespół.geojson")),
                 QStringLiteral("/wspólny/zespół.geojson"));
    }
};

// This generates main with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestTerritories)
#include "test_territories.moc"
