// The visit order's speed and quality. Run by hand:
//   build/bench/bench_route [BUDGET_MS]   (default 200, the program's budget)
// 1. The four TSPLIB instances (EUC_2D, optimal lengths known): five seeds
//    each at the budget; the gap to the optimum, the time to the best tour.
// 2. Random stops (50, 100, 200, 500, uniform on a square): the gap at the
//    budget to the best tour of a run 25 times longer, the iterations.
// 3. A whole plan of 200 stops around an office in days (great-circle).
// Pin it to one core to see the single-core figures: taskset -c 0 ...

#include "route/RoutePlanner.h"
#include "route/TspSolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <random>

using namespace route;

namespace
{

// Reads node coordinates from a TSPLIB file. Only lines after NODE_COORD_SECTION that have at
// least three fields count, and x and y come from the second and third fields. The node number in
// the first field is ignored, so the nodes must be listed in order. A file that cannot be opened
// gives an empty list, which main reports as missing.
std::vector<std::pair<double, double>> readTsplib(const QString &path)
{
    std::vector<std::pair<double, double>> xy;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return xy;
    // Header lines before the coordinate section split into fields too, so this flag keeps them
    // out.
    bool coords = false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.startsWith(QLatin1String("NODE_COORD_SECTION"))) {
            coords = true;
            continue;
        }
        if (line == QLatin1String("EOF"))
            break;
        const QStringList parts = line.split(blanks);
        if (coords && parts.size() >= 3)
            xy.emplace_back(parts[1].toDouble(), parts[2].toDouble());
    }
    return xy;
}

// Fills the full matrix with pairwise distances. With rounded set, each distance is rounded to the
// nearest integer: points (0,0) and (3,4.4) are 5.325 apart, and floor(5.825) gives 5.
CostMatrix euc2d(const std::vector<std::pair<double, double>> &xy, bool rounded)
{
    const int n = int(xy.size());
    CostMatrix m(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double d = std::hypot(xy[i].first - xy[j].first, xy[i].second - xy[j].second);
            m.set(i, j, rounded ? std::floor(d + 0.5) : d);
        }
    return m;
}

// Lists nodes 1 to n-1, because node 0 is passed separately as both ends of the path. For n = 4
// this gives {1,2,3}.
std::vector<int> allBut0(int n)
{
    std::vector<int> v;
    for (int i = 1; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and that is raised to 1 ms.
    const int budget = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    std::printf("TSPLIB, budget %d ms, 5 seeds each\n", budget);
    std::printf("%-10s %6s %9s %9s %9s %9s %12s\n", "instance", "n", "optimum", "best", "mean gap",
                "max gap", "ms to best");
    const struct {
        const char *name;
        double optimum;
    } instances[] = {{"berlin52", 7542}, {"kroA100", 21282}, {"ch150", 6528}, {"kroA200", 29368}};
    double gapSum = 0;
    for (const auto &inst : instances) {
        const auto xy =
            readTsplib(QStringLiteral(ZORVIK_TEST_DATA "/tsplib/%1.tsp").arg(inst.name));
        if (xy.empty()) {
            std::printf("%s: file missing\n", inst.name);
            return 1;
        }
        const CostMatrix m = euc2d(xy, true);
        // best starts at 1e300 so that the first seed's length replaces it.
        double best = 1e300, sum = 0, worst = 0, toBest = 0;
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            TspStats stats;
            TspOptions o;
            o.timeMs = budget;
            o.seed = seed;
            o.stats = &stats;
            // Each seed runs with the same budget, and msToBest reaches this code through the
            // stats pointer.
            const double len = pathCost(m, 0, 0, solvePath(m, 0, 0, allBut0(int(xy.size())), o));
            best = std::min(best, len);
            sum += len;
            worst = std::max(worst, len);
            toBest += stats.msToBest;
        }
        // The mean gap is a percentage: a mean of 7600 on berlin52 gives 100*(7600/7542-1), about
        // 0.77%.
        const double meanGap = 100 * (sum / 5 / inst.optimum - 1);
        gapSum += meanGap;
        std::printf("%-10s %6zu %9.0f %9.0f %8.2f%% %8.2f%% %12.1f\n", inst.name, xy.size(),
                    inst.optimum, best, meanGap, 100 * (worst / inst.optimum - 1), toBest / 5);
    }
    std::printf("average of the mean gaps: %.2f%%\n\n", gapSum / 4);

    std::printf("Random stops, budget %d ms, gap to a %d ms run\n", budget, 25 * budget);
    std::printf("%6s %10s %10s %8s %11s %12s %9s\n", "stops", "length", "long run", "gap",
                "iterations", "ms to best", "ms all");
    for (int n : {50, 100, 200, 500}) {
        // Seeding with n makes each size draw the same stops on every run.
        std::mt19937 rng(n);
        std::uniform_real_distribution<double> coord(0, 10000);
        // The list holds n+1 points: node 0 is both ends of the path and the other n are the
        // stops.
        std::vector<std::pair<double, double>> xy(n + 1);
        for (auto &p : xy)
            p = {coord(rng), coord(rng)};
        const CostMatrix m = euc2d(xy, false);
        QElapsedTimer t;
        t.start();
        TspStats stats;
        TspOptions o;
        o.timeMs = budget;
        o.stats = &stats;
        const double len = pathCost(m, 0, 0, solvePath(m, 0, 0, allBut0(n + 1), o));
        // Read before the long run starts, so ms covers the budget run alone.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        TspOptions longer;
        longer.timeMs = 25 * budget;
        longer.seed = 7;
        // The reference is the shorter of the two runs, so the printed gap is never negative.
        const double ref =
            std::min(len, pathCost(m, 0, 0, solvePath(m, 0, 0, allBut0(n + 1), longer)));
        std::printf("%6d %10.0f %10.0f %7.2f%% %11lld %12.1f %9.1f\n", n, len, ref,
                    100 * (len / ref - 1), static_cast<long long>(stats.iterations), stats.msToBest,
                    ms);
    }

    std::printf("\nA plan of 200 stops in days (great-circle, budget %d ms)\n", budget);
    RouteRequest r;
    r.hasStart = true;
    // The stops are scattered within ±0.6° of latitude and ±0.9° of longitude around this start.
    r.start = GeoPoint{52.2297, 21.0122};
    r.settings.budgetMs = budget;
    std::mt19937 rng(200);
    std::uniform_real_distribution<double> dLat(-0.6, 0.6), dLon(-0.9, 0.9);
    for (int i = 0; i < 200; ++i) {
        RouteStop s;
        s.code = QStringLiteral("K%1").arg(i);
        s.lat = r.start.lat + dLat(rng);
        s.lon = r.start.lon + dLon(rng);
        r.stops.append(s);
    }
    QElapsedTimer t;
    t.start();
    // Only this call falls between t.start() and t.elapsed(), so the printed time is the planning
    // alone.
    const RoutePlan plan = planRoute(r);
    std::printf("days %lld, km %.1f, driving %.1f h, planned in %lld ms\n",
                static_cast<long long>(plan.days.size()), plan.totalKm(),
                plan.totalDriveSec() / 3600.0, static_cast<long long>(t.elapsed()));
    // The only other exit is 1, when a TSPLIB file is missing.
    return 0;
}
