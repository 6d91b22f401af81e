// "Dodaj do trasy" on a sales area: which partners go into the plan. The
// partners are assigned to real overlapping areas by the areas' own index
// (priority, then order), as the "Obszary" panel counts them.

#include "areas/TerritoryIndex.h"
#include "route/AreaStops.h"
#include "route/RouteList.h"

#include <QtTest>

using namespace route;

namespace
{

areas::Territory box(const QString &name, double lat0, double lng0, double lat1, double lng1,
                     double priority)
{
    areas::Territory t;
    t.id = areas::newTerritoryId();
    t.name = name;
    t.color = QStringLiteral("#336699");
    t.priority = priority;
    t.shape = {{{{lng0, lat0}, {lng1, lat0}, {lng1, lat1}, {lng0, lat1}}}};
    return t;
}

// Małopolska holds Kraków (of a higher priority) and shares its west with
// Śląsk (of the same priority, later in the list).
const QList<areas::Territory> &territories()
{
    static const QList<areas::Territory> list = {
        box(QStringLiteral("Małopolska"), 49.5, 19.0, 50.5, 21.0, 0),
        box(QStringLiteral("Kraków"), 49.9, 19.7, 50.2, 20.2, 1),
        box(QStringLiteral("Śląsk"), 50.0, 18.0, 50.6, 19.5, 0),
    };
    return list;
}

struct P {
    const char *code;
    double lat, lng;
    int kind; // 0 customer, 1 competitor, 2 both
};

// In the order of the map's partners; K2 twice (two pins of one code).
const P partners[] = {
    {"K1", 50.06, 19.94, 0}, // Kraków (inside Małopolska too)
    {"K2", 50.00, 20.50, 1}, // Małopolska
    {"K3", 50.30, 19.20, 2}, // Małopolska and Śląsk: Małopolska, the earlier
    {"K4", 50.30, 18.50, 0}, // Śląsk
    {"K5", 50.05, 19.95, 0}, // Kraków
    {"K6", 52.20, 21.00, 0}, // outside every area
    {"K2", 50.01, 20.51, 1}, // Małopolska again
    {"K7", 50.10, 20.60, 0}, // Małopolska
};

AreaRequest request(int area, std::array<bool, 3> kinds)
{
    std::vector<areas::PlacedPoint> points;
    for (const P &p : partners)
        points.push_back({p.lat, p.lng, p.kind});
    const areas::Assignment assigned = areas::TerritoryIndex(territories()).assign(points, 1);
    AreaRequest r;
    r.area = area;
    r.areaName = area >= 0 ? territories()[area].name : QString();
    r.kindsShown = kinds;
    for (std::size_t i = 0; i < std::size(partners); ++i) {
        AreaPartner a;
        a.stop.id = QString::number(i + 1);
        a.stop.code = QString::fromLatin1(partners[i].code);
        a.stop.name = QStringLiteral("Firma ") + a.stop.code;
        a.stop.lat = partners[i].lat;
        a.stop.lon = partners[i].lng;
        a.area = assigned.areaOf[i];
        a.kind = partners[i].kind;
        r.partners.append(a);
    }
    return r;
}

QStringList codesOf(const QList<RouteStop> &stops)
{
    QStringList out;
    for (const RouteStop &s : stops)
        out << s.code;
    return out;
}

} // namespace

class TestAreaStops : public QObject
{
    Q_OBJECT
  private slots:
    void picked_data();
    void picked();
    void summary_data();
    void summary();
    void withoutPositionTakesNoRoom();
    void planTakesTheAreaOnceAndUpToItsLimit();
};

void TestAreaStops::picked_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<QList<bool>>("kinds");
    QTest::addColumn<QStringList>("inPlan");
    QTest::addColumn<int>("room");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("inArea");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("over");

    const QList<bool> all{true, true, true};
    // Kraków's partners lie in Małopolska's rectangle but belong to Kraków;
    // K2 is listed once although it has two pins.
    QTest::newRow("outer area without the inner one's")
        << 0 << all << QStringList() << 500 << QStringList{"K2", "K3", "K7"} << 3 << 0 << 0;
    QTest::newRow("inner area of higher priority")
        << 1 << all << QStringList() << 500 << QStringList{"K1", "K5"} << 2 << 0 << 0;
    QTest::newRow("overlap goes to the earlier area")
        << 2 << all << QStringList() << 500 << QStringList{"K4"} << 1 << 0 << 0;
    QTest::newRow("outside every area")
        << -1 << all << QStringList() << 500 << QStringList{"K6"} << 1 << 0 << 0;
    QTest::newRow("competitors hidden") << 0 << QList<bool>{true, false, true} << QStringList()
                                        << 500 << QStringList{"K3", "K7"} << 2 << 0 << 0;
    QTest::newRow("both kinds hidden") << 0 << QList<bool>{true, true, false} << QStringList()
                                       << 500 << QStringList{"K2", "K7"} << 2 << 0 << 0;
    QTest::newRow("no kind shown") << 0 << QList<bool>{false, false, false} << QStringList() << 500
                                   << QStringList() << 0 << 0 << 0;
    QTest::newRow("some already in the plan")
        << 0 << all << QStringList{"K2", "K1"} << 500 << QStringList{"K3", "K7"} << 3 << 1 << 0;
    QTest::newRow("all already in the plan")
        << 1 << all << QStringList{"K5", "K1"} << 500 << QStringList() << 2 << 2 << 0;
    QTest::newRow("room for one") << 0 << all << QStringList() << 1 << QStringList{"K2"} << 3 << 0
                                  << 2;
    QTest::newRow("plan full, one already there")
        << 0 << all << QStringList{"K3"} << 0 << QStringList() << 3 << 1 << 2;
}

void TestAreaStops::picked()
{
    QFETCH(int, area);
    QFETCH(QList<bool>, kinds);
    QFETCH(QStringList, inPlan);
    QFETCH(int, room);
    QFETCH(QStringList, expected);
    QFETCH(int, inArea);
    QFETCH(int, already);
    QFETCH(int, over);
    const AreaStops got = areaStops(request(area, {kinds[0], kinds[1], kinds[2]}),
                                    QSet<QString>(inPlan.begin(), inPlan.end()), room);
    QCOMPARE(codesOf(got.stops), expected);
    QCOMPARE(got.inArea, inArea);
    QCOMPARE(got.alreadyInPlan, already);
    QCOMPARE(got.overLimit, over);
    for (const RouteStop &s : got.stops)
        QVERIFY(s.name.endsWith(s.code)); // the partner's own data travels with it
}

// A partner without a position goes along to be refused by the plan (which
// says so), but the room is kept for those it can take.
void TestAreaStops::withoutPositionTakesNoRoom()
{
    AreaRequest r = request(0, {true, true, true});
    for (AreaPartner &p : r.partners)
        if (p.stop.code == QLatin1String("K2"))
            p.stop.lat = p.stop.lon = 0;
    const AreaStops got = areaStops(r, {}, 1);
    QCOMPARE(codesOf(got.stops), (QStringList{"K2", "K3"}));
    QCOMPARE(got.overLimit, 1);
    RouteList list;
    QStringList refused;
    QCOMPARE(list.addAll(got.stops, &refused), 1);
    QCOMPARE(refused, QStringList{"K2"});
}

void TestAreaStops::summary_data()
{
    QTest::addColumn<int>("inArea");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("over");
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("text");
    QTest::newRow("all added") << 3 << 0 << 0 << 3 << 3
                               << "Dodano do trasy kontrahentów z obszaru „Kraków”: 3.";
    QTest::newRow("some there") << 5 << 2 << 0 << 3 << 3
                                << "Dodano do trasy kontrahentów z obszaru „Kraków”: 3. "
                                   "Już byli w trasie: 2.";
    QTest::newRow("over the limit")
        << 1200 << 1 << 699 << 500 << 500
        << QStringLiteral("Dodano do trasy kontrahentów z obszaru „Kraków”: 500. Już byli w "
                          "trasie: 1. Pominięto: 699 – trasa może mieć najwyżej 500 "
                          "przystanków.");
    QTest::newRow("refused by the plan") << 2 << 0 << 0 << 2 << 1
                                         << "Dodano do trasy kontrahentów z obszaru „Kraków”: 1. "
                                            "Bez położenia na mapie: 1.";
    QTest::newRow("all there already")
        << 4 << 4 << 0 << 0 << 0 << "Kontrahenci obszaru „Kraków” są już w trasie (4).";
    QTest::newRow("none of the kinds shown")
        << 0 << 0 << 0 << 0 << 0
        << "W obszarze „Kraków” nie ma kontrahentów rodzajów pokazanych na mapie.";
}

void TestAreaStops::summary()
{
    QFETCH(int, inArea);
    QFETCH(int, already);
    QFETCH(int, over);
    QFETCH(int, picked);
    QFETCH(int, added);
    QFETCH(QString, text);
    AreaStops s;
    s.inArea = inArea;
    s.alreadyInPlan = already;
    s.overLimit = over;
    for (int i = 0; i < picked; ++i)
        s.stops.append(RouteStop());
    // Thousands are grouped with a (non-breaking) space in Polish.
    QString got = areaStopsSummary(QStringLiteral("Kraków"), s, added, 500);
    got.replace(QChar(0x00a0), QLatin1Char(' '));
    QCOMPARE(got, text);
}

// The panel's way: the picks of two areas and of one again go into one plan,
// no partner twice, and no more than the plan holds.
void TestAreaStops::planTakesTheAreaOnceAndUpToItsLimit()
{
    RouteList list;
    const AreaRequest outer = request(0, {true, true, true});
    const AreaRequest inner = request(1, {true, true, true});
    for (const AreaRequest &r : {outer, inner, outer}) {
        const AreaStops s = areaStops(r, list.codes(), RouteList::maxStops - list.count());
        list.addAll(s.stops);
    }
    QStringList all;
    for (const RouteDay &d : list.plan().days)
        for (const PlannedStop &p : d.stops)
            all << p.stop.code;
    QCOMPARE(all, (QStringList{"K2", "K3", "K7", "K1", "K5"}));

    // A plan filled to its limit takes no more, alone or in a group.
    QList<RouteStop> many;
    for (int i = 0; i < RouteList::maxStops + 10; ++i) {
        RouteStop s;
        s.code = QStringLiteral("M%1").arg(i);
        s.lat = 49.0 + i * 0.001;
        s.lon = 20.0;
        many.append(s);
    }
    int over = 0;
    QCOMPARE(list.addAll(many, nullptr, &over), RouteList::maxStops - 5);
    QCOMPARE(over, 15);
    QCOMPARE(list.count(), RouteList::maxStops);
    QString why;
    QCOMPARE(list.add(many.last(), &why), RouteList::AddResult::Full);
    QVERIFY(why.contains(QStringLiteral("500")));
    QCOMPARE(list.add(many.first()), RouteList::AddResult::AlreadyThere);
    const AreaStops none = areaStops(inner, list.codes(), RouteList::maxStops - list.count());
    QCOMPARE(none.alreadyInPlan, 2);
    list.removeAt(0, 0);
    QCOMPARE(list.add(many.last()), RouteList::AddResult::Added);
}

QTEST_GUILESS_MAIN(TestAreaStops)
#include "test_route_areastops.moc"
