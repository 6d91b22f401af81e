/*
 * Tests the planner and its inputs: reading the route section of the settings file and its
 * defaults, and parsing coordinate text. It also checks great-circle timing and totals, start and
 * end choices, splitting stops into days, road tables from a local routing server fetched in
 * blocks, and the single notice when the service fails. The last test covers geocoding a start
 * address once and keeping it in a cache. Most tests build the same request of stops around one
 * office with the helpers below and compare planRoute's result with values recomputed in the test.
 */
#include "route/RoutePlanner.h"
#include "route/RoutingService.h"
#include "route/StartPlace.h"
#include "route/TravelMatrix.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFile.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/RoutingServer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace route;
using testsupport::RoutingServer;

namespace
{

// Stops around Łódź, a few kilometres apart.
QList<RouteStop> stopsAround(double lat, double lon, int count, double spreadDeg = 0.3)
{
    QList<RouteStop> stops;
    for (int i = 0; i < count; ++i) {
        RouteStop s;
        s.id = QString::number(100 + i);
        // Codes are zero-padded to three digits, K001 to K040, so sorting them keeps numeric
        // order.
        s.code = QStringLiteral("K%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        s.name = QStringLiteral("Kontrahent %1").arg(i + 1);
        s.address = QStringLiteral("ul. Piotrkowska %1, Łódź").arg(i + 1);
        // Different sine and cosine rates scatter the points within spreadDeg of the centre.
        s.lat = lat + spreadDeg * std::sin(i * 2.4);
        s.lon = lon + spreadDeg * std::cos(i * 1.7);
        stops.append(s);
    }
    return stops;
}

RouteRequest requestFromOffice(int count, double spreadDeg = 0.3)
{
    RouteRequest r;
    r.stops = stopsAround(51.76, 19.46, count, spreadDeg);
    r.hasStart = true;
    r.start = GeoPoint{51.7592, 19.4560};
    r.startLabel = QStringLiteral("Biuro");
    r.settings.budgetMs = 50;
    return r;
}

QStringList codesOf(const RoutePlan &plan)
{
    QStringList codes;
    for (const RouteDay &d : plan.days)
        for (const PlannedStop &p : d.stops)
            codes.append(p.stop.code);
    return codes;
}

} // namespace

class TestRoutePlanner : public QObject
{
    Q_OBJECT
  private slots:
    void settingsSection();
    void latLonText_data();
    void latLonText();
    void greatCircleTimesAndTotals();
    void firstStopIsTheStartWithoutOne();
    void openEndFinishesThere();
    void severalDaysFromTheOffice();
    void roadTableInBlocksWithinTheLimit();
    void serviceFailureFallsBack_data();
    void serviceFailureFallsBack();
    void roadLineFailureKeepsTheTable();
    void startAddressGeocodedOnceAndKept();
};

void TestRoutePlanner::settingsSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // DetourFactor uses a decimal comma, RoutingMaxTable=1 is out of range and VisitMinutes is not
    // a number; the [Form1] section sits in front of [Trasy] in the same file.
    f.write("[Form1]\r\nFormVersion=0\r\n[Trasy]\r\nStart=51.75, 19.45\r\nDetourFactor=1,4\r\n"
            "SpeedKmh=55\r\nRoutingUrl=http://127.0.0.1:5000/\r\nRoutingMaxTable=1\r\n"
            "DayStart=7:30\r\nDayHours=9.5\r\nVisitMinutes=abc\r\n");
    f.close();
    const RouteSettings s = settings::readRouteSettings(settings::SettingsFile(path));
    QCOMPARE(s.start, QStringLiteral("51.75, 19.45"));
    // The decimal comma is read as 1.4.
    QCOMPARE(s.detourFactor, 1.4);
    QCOMPARE(s.speedKmh, 55.0);
    QCOMPARE(s.routingUrl, QStringLiteral("http://127.0.0.1:5000/"));
    QCOMPARE(s.routingMaxTable, 100); // 1 is out of range: the default stays
    QCOMPARE(s.dayStart, QTime(7, 30));
    QCOMPARE(s.dayHours, 9.5);
    // Unreadable minutes keep the default of 30.
    QCOMPARE(s.visitMinutes, 30);
    const RouteSettings none =
        settings::readRouteSettings(settings::SettingsFile(dir.filePath(QStringLiteral("x.ini"))));
    QCOMPARE(none.detourFactor, 1.3);
    QCOMPARE(none.speedKmh, 60.0);
    QCOMPARE(none.routingMaxTable, 100);
    QCOMPARE(none.dayStart, QTime(8, 0));
    QCOMPARE(none.dayHours, 8.0);
    QCOMPARE(none.visitMinutes, 30);
    QVERIFY(none.routingUrl.isEmpty());
}

void TestRoutePlanner::latLonText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("dot comma") << "51.7592,19.4560" << true << 51.7592 << 19.456;
    // Spaces around the numbers and the separator are ignored.
    QTest::newRow("blank") << " 51.75 , 19.45 " << true << 51.75 << 19.45;
    // With decimal commas, a semicolon separates the two numbers.
    QTest::newRow("decimal commas") << "51,75; 19,45" << true << 51.75 << 19.45;
    QTest::newRow("negative") << "-33.9,-70.6" << true << -33.9 << -70.6;
    // Latitude 91 is out of range and refused.
    QTest::newRow("out of range") << "91,19" << false << 0.0 << 0.0;
    QTest::newRow("address") << "ul. Piotrkowska 1, Łódź" << false << 0.0 << 0.0;
    QTest::newRow("empty") << "" << false << 0.0 << 0.0;
}

void TestRoutePlanner::latLonText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, lat);
    QFETCH(double, lon);
    GeoPoint p;
    QCOMPARE(parseLatLon(text, &p), ok);
    // Coordinates are only compared when parsing succeeds.
    if (ok) {
        QCOMPARE(p.lat, lat);
        QCOMPARE(p.lon, lon);
    }
}

void TestRoutePlanner::greatCircleTimesAndTotals()
{
    // Eight stops spread 0.1° fit in one day, and without a routing URL the plan uses estimates.
    const RouteRequest r = requestFromOffice(8, 0.1);
    const RoutePlan plan = planRoute(r);
    QCOMPARE(plan.days.size(), 1);
    QCOMPARE(plan.stopCount(), 8);
    QVERIFY(!plan.roadDistances);
    QVERIFY(plan.notices.isEmpty());
    const RouteDay &day = plan.days.first();
    // Each leg: great-circle times 1.3 at 60 km/h; arrival = departure
    // before + the drive; 30 minutes a visit.
    GeoPoint at = r.start;
    int clock = 8 * 3600;
    double km = 0;
    for (const PlannedStop &p : day.stops) {
        const GeoPoint here{p.stop.lat, p.stop.lon};
        const double legKm = greatCircleKm(at, here) * 1.3;
        QVERIFY(std::abs(p.kmFromPrevious - legKm) < 1e-9);
        // For example, a 2.5 km leg takes 150 s.
        clock += int(std::lround(legKm * 60)); // 60 km/h: a minute a km
        // One second is allowed for rounding.
        QVERIFY(std::abs(p.arrivalSec - clock) <= 1);
        QCOMPARE(p.departureSec - p.arrivalSec, 30 * 60);
        clock = p.departureSec;
        km += legKm;
        at = here;
    }
    // The day's distance includes the drive back to the start.
    km += greatCircleKm(at, r.start) * 1.3;
    QVERIFY(std::abs(day.km - km) < 1e-6);
    QVERIFY(std::abs(plan.totalKm() - km) < 1e-6);
    // The day ends with the drive back after the last departure.
    QCOMPARE(day.endSec, day.stops.last().departureSec + day.driveSecBack);
    // Without a routing service no road line is drawn.
    QVERIFY(day.line.isEmpty());
}

void TestRoutePlanner::firstStopIsTheStartWithoutOne()
{
    RouteRequest r = requestFromOffice(6);
    r.hasStart = false;
    const RoutePlan plan = planRoute(r);
    QVERIFY(plan.startIsFirstStop);
    QCOMPARE(plan.stopCount(), 6);
    const PlannedStop &first = plan.days.first().stops.first();
    QCOMPARE(first.stop.code, r.stops.first().code);
    // The first stop given becomes the start: reached at 8:00, 0 km from before, and plan.start
    // takes its position.
    QCOMPARE(first.arrivalSec, 8 * 3600);
    QCOMPARE(first.kmFromPrevious, 0.0);
    QCOMPARE(plan.start, (GeoPoint{r.stops.first().lat, r.stops.first().lon}));
}

void TestRoutePlanner::openEndFinishesThere()
{
    RouteRequest r = requestFromOffice(5);
    r.hasEnd = true;
    r.end = GeoPoint{52.23, 21.01}; // Warszawa
    r.endLabel = QStringLiteral("Hotel");
    const RoutePlan plan = planRoute(r);
    QVERIFY(!plan.roundTrip);
    QVERIFY(plan.days.last().endsAtEnd);
    const PlannedStop &last = plan.days.last().stops.last();
    const double back = greatCircleKm(GeoPoint{last.stop.lat, last.stop.lon}, r.end) * 1.3;
    // The last day ends at the end point, and kmBack is measured to it and not to the office.
    QVERIFY(std::abs(plan.days.last().kmBack - back) < 1e-6);
}

void TestRoutePlanner::severalDaysFromTheOffice()
{
    RouteRequest r = requestFromOffice(40);
    r.settings.visitMinutes = 45;
    const RoutePlan plan = planRoute(r);
    // 40 visits of 45 minutes are 30 hours of visits alone, more than three 8-hour days, so at
    // least four days.
    QVERIFY(plan.days.size() >= 4);
    QCOMPARE(plan.stopCount(), 40);
    QStringList codes = codesOf(plan);
    codes.sort();
    codes.removeDuplicates();
    // Each stop appears exactly once across the days.
    QCOMPARE(codes.size(), 40);
    for (const RouteDay &d : plan.days) {
        QCOMPARE(d.startSec, 8 * 3600);
        // Every day starts at 8:00 and ends by 16:00, with a minute allowed.
        QVERIFY2(d.endSec <= 16 * 3600 + 60, qPrintable(clockText(d.endSec)));
        QVERIFY(!d.stops.isEmpty());
    }
    QVERIFY(plan.notices.isEmpty());
}

void TestRoutePlanner::roadTableInBlocksWithinTheLimit()
{
    RoutingServer server;
    QVERIFY(server.start());
    server.setMaxTable(10);
    RouteRequest r = requestFromOffice(30);
    r.settings.routingUrl = server.url();
    r.settings.routingMaxTable = 10;
    const RoutePlan plan = planRoute(r);
    QVERIFY(plan.notices.isEmpty());
    QVERIFY(plan.roadDistances);
    // No request exceeds the server's limit of 10 locations.
    QVERIFY(server.largestTable() <= 10);
    // 31 points in blocks of 5: 7 x 7 requests.
    QCOMPARE(server.tableRequests(), 49);
    // Every entry is the service's (not the estimate), both ways.
    for (int i = 0; i < plan.nodes.size(); ++i)
        for (int j = 0; j < plan.nodes.size(); ++j) {
            if (i == j)
                continue;
            const auto road = RoutingServer::road(plan.nodes[i].lat, plan.nodes[i].lon,
                                                  plan.nodes[j].lat, plan.nodes[j].lon);
            // (the points travel with six decimals: a decimetre)
            QVERIFY(std::abs(plan.matrix.seconds.at(i, j) - road.first) < 0.05);
            QVERIFY(std::abs(plan.matrix.metres.at(i, j) - road.second) < 0.5);
        }
    // The kilometres are the service's; a road line per day.
    double km = 0;
    for (const RouteDay &d : plan.days) {
        for (const PlannedStop &p : d.stops)
            km += p.kmFromPrevious;
        km += d.kmBack;
        // For a day of 6 stops: start, 6 stops and return make 8 points, so 2 × 8 − 1 = 15
        // entries.
        QCOMPARE(d.line.size(), 2 * (d.stops.size() + 2) - 1);
    }
    QVERIFY(std::abs(plan.totalKm() - km) < 1e-6);
    // One road-line request per day.
    QCOMPARE(server.routeRequests(), plan.days.size());
}

void TestRoutePlanner::serviceFailureFallsBack_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("maxTable");
    QTest::addColumn<QString>("reason");
    QTest::newRow("http error") << int(RoutingServer::Mode::HttpError) << 100 << "HTTP 503";
    QTest::newRow("error code") << int(RoutingServer::Mode::ErrorCode) << 100 << "NoSegment";
    QTest::newRow("not json") << int(RoutingServer::Mode::Garbage) << 100 << "JSON";
    QTest::newRow("silent") << int(RoutingServer::Mode::Silent) << 100 << "nie odpowiedział";
    // The service allows fewer locations than the settings say.
    QTest::newRow("too big") << int(RoutingServer::Mode::Normal) << 5 << "TooBig";
}

void TestRoutePlanner::serviceFailureFallsBack()
{
    QFETCH(int, mode);
    QFETCH(int, maxTable);
    QFETCH(QString, reason);
    RoutingServer server;
    QVERIFY(server.start());
    server.setMode(RoutingServer::Mode(mode));
    server.setMaxTable(maxTable);
    RouteRequest r = requestFromOffice(14);
    r.settings.routingUrl = server.url();
    // A short time-out keeps the silent case quick.
    r.settings.routingTimeoutMs = 700;
    const RoutePlan plan = planRoute(r);
    QVERIFY(!plan.roadDistances);
    QCOMPARE(plan.stopCount(), 14);
    QCOMPARE(plan.notices.size(), 1);
    QVERIFY2(plan.notices.first().startsWith(QStringLiteral("Serwis tras niedostępny")),
             qPrintable(plan.notices.first()));
    // The notice must name the cause given in the row.
    QVERIFY2(plan.notices.first().contains(reason), qPrintable(plan.notices.first()));
    // The great-circle estimate, and no road line asked for.
    const RoutePlan plain = [&] {
        RouteRequest q = r;
        q.settings.routingUrl.clear();
        return planRoute(q);
    }();
    // The fallback gives the same kilometres as a plan made without any service.
    QVERIFY(std::abs(plan.totalKm() - plain.totalKm()) < 1e-6);
    // After the table fails, no road line is requested.
    QCOMPARE(server.routeRequests(), 0);
    for (const RouteDay &d : plan.days)
        QVERIFY(d.line.isEmpty());
}

void TestRoutePlanner::roadLineFailureKeepsTheTable()
{
    RoutingServer server;
    QVERIFY(server.start());
    server.setRouteMode(RoutingServer::Mode::HttpError);
    RouteRequest r = requestFromOffice(6);
    r.settings.routingUrl = server.url();
    const RoutePlan plan = planRoute(r);
    // The table succeeded, so road distances stay, and one notice reports that straight lines are
    // drawn.
    QVERIFY(plan.roadDistances);
    QCOMPARE(plan.notices.size(), 1);
    QVERIFY(plan.notices.first().contains(QStringLiteral("linie proste")));
    QVERIFY(plan.days.first().line.isEmpty());
}

void TestRoutePlanner::startAddressGeocodedOnceAndKept()
{
    testsupport::GeocoderServer geocoder;
    QVERIFY(geocoder.start());
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache.sqlite"));
    const QString address = QStringLiteral("ul. Piotrkowska 1, 90-001 Łódź");
    geocoder.setFound(address, QStringLiteral("51.7769"), QStringLiteral("19.4547"));
    StartPlace first = resolveStart(address, geocoder.url(), cache);
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.at.lat, 51.7769);
    QCOMPARE(first.at.lon, 19.4547);
    QCOMPARE(first.label, address);
    // The geocoder was asked exactly once, for the address as given.
    QCOMPARE(geocoder.queries(), QStringList{address});
    // Kept: the next plan asks nothing, even when the geocoder is gone.
    const StartPlace again =
        resolveStart(address, QStringLiteral("http://127.0.0.1:9/search"), cache);
    QVERIFY(again.ok);
    QCOMPARE(again.at, first.at);
    QCOMPARE(geocoder.queries().size(), 1);
    // Coordinates need no geocoder; an unknown address says so.
    QVERIFY(resolveStart(QStringLiteral("50.1,19.9"), QString(), cache).ok);
    const StartPlace unknown = resolveStart(QStringLiteral("Nibylandia"), geocoder.url(), cache);
    QVERIFY(!unknown.ok);
    // An address the geocoder does not know fails, and the error names it.
    QVERIFY(unknown.error.contains(QStringLiteral("Nibylandia")));
}

QTEST_GUILESS_MAIN(TestRoutePlanner)
#include "test_route_planner.moc"
