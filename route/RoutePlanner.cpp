/*
 * Builds and times visit plans. planRoute turns a request into nodes (start, stops, and the end
 * when it is another place) and a great-circle travel matrix. It replaces that matrix with the
 * routing service's table when one is configured and answers. It then splits the stops into days
 * with planDays and, when the service works, fetches a road line per day. timePlan fills every
 * arrival, departure, leg and day total from the plan's matrix, and RouteList also calls it to
 * re-time a plan edited by hand. The cancel flag is checked between the steps, and a progress text
 * is sent before each slow one.
 */
#include "route/RoutePlanner.h"

#include "route/DayPlanner.h"
#include "route/RoutingService.h"
#include "route/TravelMatrix.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace route
{

int RoutePlan::stopCount() const
{
    int n = 0;
    for (const RouteDay &d : days)
        n += int(d.stops.size());
    return n;
}

double RoutePlan::totalKm() const
{
    // day.km already includes the way back, so this is the whole distance driven.
    double km = 0;
    for (const RouteDay &d : days)
        km += d.km;
    return km;
}

int RoutePlan::totalDriveSec() const
{
    int s = 0;
    for (const RouteDay &d : days)
        s += d.driveSec;
    return s;
}

QString clockText(int seconds)
{
    // Rounds to the nearest minute: 3629 s gives 60 minutes, "01:00", while 3630 s gives 61,
    // "01:01"; 90600 s gives 1510 minutes, "25:10".
    const int minutes = (seconds + 30) / 60;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool parseLatLon(const QString &text, GeoPoint *point)
{
    // Dot decimals, separated by a comma or a semicolon, as in "52.23,21.01".
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([-+]?\d{1,3}(?:[.]\d+)?)\s*[,;]\s*([-+]?\d{1,3}(?:[.]\d+)?)\s*$)"));
    // Decimal commas are allowed here, so a comma separator needs a space after it. "52,23, 21,01"
    // reads as 52.23 and 21.01, while "52,23,21,01" matches neither pattern and is refused.
    static const QRegularExpression reComma(QStringLiteral(
        R"(^\s*([-+]?\d{1,3}(?:[.,]\d+)?)\s*(?:;|,\s)\s*([-+]?\d{1,3}(?:[.,]\d+)?)\s*$)"));
    QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        m = reComma.match(text);
    if (!m.hasMatch())
        return false;
    bool ok1 = false, ok2 = false;
    const double lat = m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok1);
    const double lon = m.captured(2).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok2);
    // The patterns allow three integer digits, so the ranges are checked here: "123.4,10" is
    // refused.
    if (!ok1 || !ok2 || std::abs(lat) > 90 || std::abs(lon) > 180)
        return false;
    point->lat = lat;
    point->lon = lon;
    return true;
}

void timePlan(RoutePlan &plan)
{
    const RouteSettings &s = plan.settings;
    // An invalid dayStart falls back to 08:00 (28800 s).
    const int dayStart = s.dayStart.isValid() ? s.dayStart.msecsSinceStartOfDay() / 1000 : 8 * 3600;
    const int endNode = plan.roundTrip ? 0 : int(plan.nodes.size()) - 1;
    // Without a matrix that fits the nodes every leg is zero, and only visit times move the clock.
    const bool haveMatrix =
        plan.matrix.seconds.size() == plan.nodes.size() && !plan.nodes.isEmpty();
    for (int d = 0; d < plan.days.size(); ++d) {
        RouteDay &day = plan.days[d];
        day.endsAtEnd = !plan.roundTrip && d + 1 == plan.days.size();
        // Whole seconds per leg, so that every time shown adds up.
        int clock = dayStart;
        double km = 0;
        int drive = 0;
        // Each day leaves from node 0, the start.
        int last = 0;
        for (PlannedStop &p : day.stops) {
            double legSec = 0, legKm = 0;
            // A stop without a node adds no leg and does not become the previous place.
            if (haveMatrix && p.node >= 0) {
                legSec = plan.matrix.seconds.at(last, p.node);
                legKm = plan.matrix.metres.at(last, p.node) / 1000.0;
                last = p.node;
            }
            // The first stop taken as the start is where the first day begins.
            if (plan.startIsFirstStop && d == 0 && &p == &day.stops.first()) {
                // Node 1 stands at the start's coordinates, so whatever the matrix holds between
                // node 0 and node 1 is ignored.
                legSec = 0;
                legKm = 0;
            }
            // Example: from 08:00 (28800), a leg of 1234.6 s rounds to 1235, giving arrival 30035
            // (shown 08:21); a 30-minute visit makes the departure 31835.
            const int leg = int(std::lround(legSec));
            clock += leg;
            km += legKm;
            drive += leg;
            p.kmFromPrevious = legKm;
            p.driveSecFromPrevious = leg;
            p.arrivalSec = clock;
            const int visit = p.stop.visitMinutes >= 0 ? p.stop.visitMinutes : s.visitMinutes;
            clock += visit * 60;
            p.departureSec = clock;
        }
        // Only the last day of a plan with a separate end finishes there; every other day returns
        // to the start.
        const int home = day.endsAtEnd ? endNode : 0;
        double backSec = 0, backKm = 0;
        if (haveMatrix) {
            backSec = plan.matrix.seconds.at(last, home);
            backKm = plan.matrix.metres.at(last, home) / 1000.0;
        }
        const int back = int(std::lround(backSec));
        clock += back;
        day.kmBack = backKm;
        day.driveSecBack = back;
        day.km = km + backKm;
        day.driveSec = drive + back;
        day.startSec = dayStart;
        // endSec can pass midnight; clockText then shows hours beyond 24.
        day.endSec = clock;
    }
}

RoutePlan planRoute(const RouteRequest &request,
                    const std::function<void(const QString &)> &progress,
                    const std::atomic_bool *cancel)
{
    // A null flag means the run cannot be cancelled.
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    auto say = [&](const QString &text) {
        if (progress)
            progress(text);
    };
    RoutePlan plan;
    plan.settings = request.settings;
    const RouteSettings &s = request.settings;
    // No stops gives a plan with settings only, no nodes or days.
    if (request.stops.isEmpty())
        return plan;

    // Nodes: the start, the stops, the end when it is another place.
    QList<RouteStop> stops = request.stops;
    if (request.hasStart) {
        plan.start = request.start;
        plan.startLabel = request.startLabel;
    } else {
        // The first stop's place becomes the start while the stop itself stays node 1, so that
        // place has two nodes.
        plan.start = GeoPoint{stops.first().lat, stops.first().lon};
        plan.startLabel = stops.first().code;
        plan.startIsFirstStop = true;
    }
    plan.roundTrip = !request.hasEnd || request.end == plan.start;
    plan.nodes.append(plan.start);
    for (const RouteStop &st : stops)
        plan.nodes.append(GeoPoint{st.lat, st.lon});
    if (!plan.roundTrip) {
        plan.end = request.end;
        plan.endLabel = request.endLabel;
        plan.nodes.append(plan.end);
    } else {
        plan.end = plan.start;
        plan.endLabel = plan.startLabel;
    }
    const int n = int(plan.nodes.size());
    const int endNode = plan.roundTrip ? 0 : n - 1;

    const double detour = s.detourFactor > 0 ? s.detourFactor : 1.3;
    const double speed = s.speedKmh > 0 ? s.speedKmh : 60;
    // The estimate is made first, so a failed service still leaves a full matrix; the service
    // fills a copy of it.
    plan.matrix = greatCircleMatrix(plan.nodes, detour, speed);
    std::unique_ptr<RoutingService> service;
    if (!s.routingUrl.trimmed().isEmpty()) {
        say(QStringLiteral("Pobieranie czasów przejazdu z serwisu tras…"));
        service =
            std::make_unique<RoutingService>(s.routingUrl, s.routingMaxTable, s.routingTimeoutMs);
        service->setCancelFlag(cancel);
        TravelMatrix road = plan.matrix;
        QString error;
        // Only on success does the road table replace the estimate. On failure the notice gives
        // the detour and speed used, and the service is dropped so no road lines are asked for.
        if (service->table(plan.nodes, &road, &error)) {
            plan.matrix = road;
            plan.roadDistances = true;
        } else {
            plan.notices.append(
                QStringLiteral("Serwis tras niedostępny (%1): odległości w linii prostej × %2, "
                               "czasy przy %3 km/h.")
                    .arg(error, QString::number(detour, 'g', 3), QString::number(speed, 'g', 4)));
            service.reset();
        }
    }

    // A cancelled run returns nodes and matrix but no days.
    if (cancelled())
        return plan;
    say(QStringLiteral("Układanie trasy…"));
    DaySplitInput in;
    in.seconds = &plan.matrix.seconds;
    in.start = 0;
    in.end = endNode;
    // visitSec is indexed by node, so the start and the end keep 0.
    in.visitSec.assign(n, 0.0);
    for (int i = 0; i < stops.size(); ++i) {
        const int node = i + 1;
        const int visit = stops[i].visitMinutes >= 0 ? stops[i].visitMinutes : s.visitMinutes;
        in.visitSec[node] = visit * 60.0;
        // The first stop taken as the start is not given to planDays; it opens the first day, so
        // its visit is charged to that day only.
        if (plan.startIsFirstStop && i == 0)
            in.firstDayExtraSec = in.visitSec[node];
        else
            in.stops.push_back(node);
    }
    in.daySec = (s.dayHours > 0 ? s.dayHours : 8) * 3600.0;
    in.options.timeMs = std::max(1, s.budgetMs);
    // Each inner list holds one day's stop nodes in visit order.
    const std::vector<std::vector<int>> days = planDays(in);

    // When the first stop was the only one, planDays gives no day, so a day holding just that stop
    // is made here.
    if (plan.startIsFirstStop && days.empty()) {
        RouteDay day;
        PlannedStop p;
        p.stop = stops.first();
        p.node = 1;
        day.stops.append(p);
        plan.days.append(day);
    }
    for (std::size_t d = 0; d < days.size(); ++d) {
        RouteDay day;
        if (plan.startIsFirstStop && d == 0) {
            PlannedStop p;
            p.stop = stops.first();
            p.node = 1;
            day.stops.append(p);
        }
        for (int node : days[d]) {
            PlannedStop p;
            // Node i+1 is stop i, hence node - 1.
            p.stop = stops[node - 1];
            p.node = node;
            day.stops.append(p);
        }
        plan.days.append(day);
    }
    timePlan(plan);

    // The end of the working day, with the same 08:00 fallback as timePlan; a day ending more than
    // a minute later is noticed. With 08:00 and 8 hours the end is 57600, so 57661 is reported and
    // 57660 is not.
    const int dayEnd =
        (s.dayStart.isValid() ? s.dayStart.msecsSinceStartOfDay() / 1000 : 28800) + int(in.daySec);
    for (int d = 0; d < plan.days.size(); ++d)
        if (plan.days[d].endSec > dayEnd + 60)
            plan.notices.append(QStringLiteral("Dzień %1 kończy się o %2, po czasie pracy "
                                               "(przystanek za daleko na jeden dzień).")
                                    .arg(d + 1)
                                    .arg(clockText(plan.days[d].endSec)));

    // Road lines are asked for only when the table came from the service and the run was not
    // cancelled.
    if (service && !cancelled()) {
        say(QStringLiteral("Pobieranie przebiegu dróg…"));
        for (int d = 0; d < plan.days.size(); ++d) {
            RouteDay &day = plan.days[d];
            // Each day's line runs from the start through its stops to where that day ends.
            QList<GeoPoint> points{plan.start};
            for (const PlannedStop &p : day.stops)
                points.append(plan.nodes[p.node]);
            points.append(plan.nodes[day.endsAtEnd ? endNode : 0]);
            QString error;
            // A failed day keeps straight segments and gets a notice; the other days still try.
            if (!service->route(points, &day.line, &error)) {
                day.line.clear();
                plan.notices.append(
                    QStringLiteral("Przebieg dróg dnia %1 niedostępny (%2): linie proste.")
                        .arg(d + 1)
                        .arg(error));
            }
        }
    }
    return plan;
}

} // namespace route
