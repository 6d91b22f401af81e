/*
 * Tests RouteList, which holds the stops, rebuilds a timed plan after each edit and can arrange
 * the order in the background. The slots cover adding and refusing stops, the first stop acting as
 * start, background arranging with progress, manual moves, keeping road times from a local routing
 * server, start and end places, and refusing edits while busy. Helpers build stops on a scrambled
 * ring, list codes in plan order and wait for an arrangement to finish. One more helper checks
 * that every arrival is the previous departure plus the rounded matrix leg.
 */
#include "route/RouteList.h"
#include "route/TravelMatrix.h"
#include "tests/support/RoutingServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace route;
using testsupport::RoutingServer;

namespace
{

RouteStop stop(int i, double lat, double lon)
{
    RouteStop s;
    s.id = QString::number(i);
    s.code = QStringLiteral("K%1").arg(i);
    s.name = QStringLiteral("Kontrahent %1").arg(i);
    s.lat = lat;
    s.lon = lon;
    return s;
}

// Stops on a ring around Kraków, added in a scrambled order.
QList<RouteStop> ring(int count)
{
    QList<RouteStop> stops;
    for (int i = 0; i < count; ++i) {
        // For the counts used here (4, 5, 6, 12), 7 shares no factor with count, so each angle
        // position is taken once but in a jumbled order; for 12 the first positions are 0, 7, 2,
        // 9.
        const int k = (i * 7) % count;
        // 2·acos(-1) is 2π, so k / count turns into an angle around the full circle.
        const double a = 2 * std::acos(-1.0) * k / count;
        // The ring is an ellipse 0.08° tall and 0.12° wide around the centre.
        stops.append(stop(i + 1, 50.06 + 0.08 * std::sin(a), 19.94 + 0.12 * std::cos(a)));
    }
    return stops;
}

QStringList codes(const RoutePlan &plan)
{
    QStringList out;
    for (const RouteDay &d : plan.days)
        for (const PlannedStop &p : d.stops)
            out.append(p.stop.code);
    return out;
}

bool arrangeAndWait(RouteList &list)
{
    // Returns false at once when arrange refuses to start.
    if (!list.arrange())
        return false;
    QElapsedTimer t;
    t.start();
    // Spins the event loop every 10 ms for at most 20 seconds, so results from the background work
    // can be delivered; true only if the list is no longer busy.
    while (list.busy() && t.elapsed() < 20000)
        QTest::qWait(10);
    return !list.busy();
}

// Every arrival is the departure before plus the leg's whole seconds.
void verifyTimes(const RoutePlan &plan)
{
    for (const RouteDay &d : plan.days) {
        int clock = d.startSec;
        // The first leg of each day is read from matrix node 0.
        int last = 0;
        for (int i = 0; i < d.stops.size(); ++i) {
            const PlannedStop &p = d.stops[i];
            // Only the very first stop of the first day, when it serves as the start, has no drive
            // before it.
            const bool firstIsStart = plan.startIsFirstStop && &d == &plan.days.first() && i == 0;
            const int leg =
                firstIsStart ? 0 : int(std::lround(plan.matrix.seconds.at(last, p.node)));
            QCOMPARE(p.arrivalSec, clock + leg);
            clock = p.departureSec;
            last = p.node;
        }
    }
}

} // namespace

class TestRouteList : public QObject
{
    Q_OBJECT
  private slots:
    void addOnceAndOnlyWithPosition();
    void firstStopStartsWithoutStart();
    void arrangeOrdersOffTheThread();
    void moveRetimesWithoutReordering();
    void roadTimesKeptAfterMoveNotForNewStops();
    void startAndEnd();
    void busyRefusesEditsAndEndsOnDestruction();
};

void TestRouteList::addOnceAndOnlyWithPosition()
{
    RouteList list;
    QSignalSpy changed(&list, &RouteList::changed);
    QCOMPARE(list.add(stop(1, 50.06, 19.94)), RouteList::AddResult::Added);
    // Adding the same stop again is reported and not stored twice.
    QCOMPARE(list.add(stop(1, 50.06, 19.94)), RouteList::AddResult::AlreadyThere);
    QString why;
    // Coordinates of 0, 0 count as no position, and the reason names the stop's code.
    QCOMPARE(list.add(stop(2, 0, 0), &why), RouteList::AddResult::NoPosition);
    QVERIFY(why.contains(QStringLiteral("K2")));
    QCOMPARE(list.add(stop(3, std::numeric_limits<double>::quiet_NaN(), 19.9)),
             RouteList::AddResult::NoPosition);
    QStringList refused;
    // Only stop 4 is added: stop 1 is already there and latitude 95 is out of range. Only the stop
    // without a position is listed as refused, not the duplicate.
    QCOMPARE(list.addAll({stop(4, 50.1, 19.9), stop(1, 50.06, 19.94), stop(5, 95, 10)}, &refused),
             1);
    QCOMPARE(refused, QStringList{QStringLiteral("K5")});
    QCOMPARE(list.count(), 2);
    // One change signal for the single add and one for the whole addAll; refused adds emit none.
    QCOMPARE(changed.size(), 2);
    list.removeAt(0, 0);
    // Removing the first entry leaves only K4.
    QCOMPARE(codes(list.plan()), QStringList{QStringLiteral("K4")});
    list.clear();
    QCOMPARE(list.count(), 0);
    QVERIFY(list.plan().days.isEmpty());
}

void TestRouteList::firstStopStartsWithoutStart()
{
    RouteList list;
    list.addAll(ring(5));
    const RoutePlan &plan = list.plan();
    QVERIFY(plan.startIsFirstStop);
    QCOMPARE(plan.days.size(), 1);
    // With no start, the first stop is reached at the day start, 8:00, and the stops keep the
    // order they were added in.
    QCOMPARE(plan.days[0].stops[0].arrivalSec, 8 * 3600);
    QCOMPARE(codes(plan), QStringList({"K1", "K2", "K3", "K4", "K5"}));
    verifyTimes(plan);
}

void TestRouteList::arrangeOrdersOffTheThread()
{
    RouteList list;
    RouteSettings settings;
    settings.budgetMs = 50;
    list.setSettings(settings);
    list.setStart(GeoPoint{50.06, 19.94}, QStringLiteral("Biuro"));
    list.addAll(ring(12));
    // Drive time of the unarranged order, which arranging must beat.
    const int before = list.plan().totalDriveSec();
    QSignalSpy progress(&list, &RouteList::progress);
    QVERIFY(arrangeAndWait(list));
    QVERIFY(list.arranged());
    QVERIFY(!list.busy());
    QCOMPARE(list.count(), 12);
    QVERIFY(list.plan().totalDriveSec() < before);
    // Progress is reported at least once while arranging.
    QVERIFY(!progress.isEmpty());
    verifyTimes(list.plan());
}

void TestRouteList::moveRetimesWithoutReordering()
{
    RouteList list;
    list.setStart(GeoPoint{50.06, 19.94}, QStringLiteral("Biuro"));
    list.addAll(ring(6));
    QVERIFY(arrangeAndWait(list));
    QStringList order = codes(list.plan());
    QVERIFY(list.move(0, 0, 0, 3));
    order.move(0, 3);
    // A move shifts only the moved stop, and times are recomputed from the same matrix.
    QCOMPARE(codes(list.plan()), order);
    // After a manual move the plan no longer counts as arranged.
    QVERIFY(!list.arranged());
    verifyTimes(list.plan());
    // Moves naming a position or day that does not exist are refused.
    QVERIFY(!list.move(0, 9, 0, 0));
    QVERIFY(!list.move(3, 0, 0, 0));
}

void TestRouteList::roadTimesKeptAfterMoveNotForNewStops()
{
    RoutingServer server;
    QVERIFY(server.start());
    RouteList list;
    RouteSettings settings;
    settings.routingUrl = server.url();
    list.setSettings(settings);
    list.setStart(GeoPoint{50.06, 19.94}, QStringLiteral("Biuro"));
    list.addAll(ring(5));
    QVERIFY(arrangeAndWait(list));
    // Arranging through the routing server gives road distances and a road line for the day.
    QVERIFY(list.plan().roadDistances);
    QVERIFY(!list.plan().days[0].line.isEmpty());
    QVERIFY(list.move(0, 4, 0, 0));
    QVERIFY(list.plan().roadDistances);
    // The legs are the service's road.
    const RoutePlan &plan = list.plan();
    const PlannedStop &first = plan.days[0].stops[0];
    const auto road = RoutingServer::road(50.06, 19.94, first.stop.lat, first.stop.lon);
    // The first leg from the start equals the server's road length in metres to within a metre.
    QVERIFY(std::abs(first.kmFromPrevious * 1000 - road.second) < 1);
    QVERIFY(plan.days[0].line.isEmpty()); // straight lines after a change
    list.add(stop(99, 50.2, 20.1));
    // A new stop turns the plan back to estimated distances.
    QVERIFY(!list.plan().roadDistances);
    verifyTimes(list.plan());
}

void TestRouteList::startAndEnd()
{
    RouteList list;
    list.addAll(ring(4));
    // Setting a start after the stops are added replaces the first-stop start.
    list.setStart(GeoPoint{50.0, 19.9}, QStringLiteral("Dom"));
    QVERIFY(!list.plan().startIsFirstStop);
    QCOMPARE(list.plan().startLabel, QStringLiteral("Dom"));
    list.setEnd(GeoPoint{50.3, 19.5}, QStringLiteral("Hotel"));
    QVERIFY(!list.plan().roundTrip);
    QVERIFY(list.plan().days.last().endsAtEnd);
    const PlannedStop &last = list.plan().days.last().stops.last();
    const double back = greatCircleKm(GeoPoint{last.stop.lat, last.stop.lon}, GeoPoint{50.3, 19.5});
    // The leg to the end is the great-circle distance times 1.3.
    QVERIFY(std::abs(list.plan().days.last().kmBack - back * 1.3) < 1e-6);
    list.clearEnd();
    // Clearing the end returns to a round trip, and clearing the start makes the first stop the
    // start again.
    QVERIFY(list.plan().roundTrip);
    list.clearStart();
    QVERIFY(list.plan().startIsFirstStop);
}

void TestRouteList::busyRefusesEditsAndEndsOnDestruction()
{
    RoutingServer server;
    QVERIFY(server.start());
    // The server accepts requests but never answers, while the 60-second time-out keeps the worker
    // waiting.
    server.setMode(RoutingServer::Mode::Silent);
    auto *list = new RouteList;
    RouteSettings settings;
    settings.routingUrl = server.url();
    settings.routingTimeoutMs = 60000;
    list->setSettings(settings);
    list->addAll(ring(4));
    QVERIFY(list->arrange());
    QVERIFY(list->busy());
    // While busy, a second arrange, an add and a move are all refused.
    QVERIFY(!list->arrange());
    QCOMPARE(list->add(stop(50, 50.1, 19.1)), RouteList::AddResult::Busy);
    QVERIFY(!list->move(0, 0, 0, 1));
    // The service never answers: closing does not wait for its time-out.
    QTRY_VERIFY(server.tableRequests() == 1);
    QElapsedTimer t;
    t.start();
    delete list;
    // Deleting must return within 5 seconds, far below the time-out.
    QVERIFY(t.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestRouteList)
#include "test_route_list.moc"
