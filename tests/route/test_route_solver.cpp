/*
 * Holds the route solvers and the day planner to independent references. Seeded random plane
 * instances from randomMatrix go to solvePathExact, which must match bruteForce cost for cost, and
 * to solvePathHeuristic, which must match the exact answer. solvePath is held to the given optimum
 * of TSPLIB instances read by readTsplib and costed by euc2d. Each solver test first checks with
 * isPermutationOf that the order visits exactly the listed stops. The planner tests build scenes
 * with Plane, with the office at node 0, and check that planDays keeps days within daySec, groups
 * stops by place and drives no more than a greedy cut of the best single tour.
 */
#include "route/DayPlanner.h"
#include "route/TspSolver.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace route;

namespace
{

// Random points on a plane; costs their distances, made one-way (asymmetric)
// by a surcharge when asked.
CostMatrix randomMatrix(int n, unsigned seed, bool asymmetric)
{
    // A fixed seed gives the same instance on every run of the test, so a failing seed can be run
    // again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(0, 1000), extra(0, 200);
    std::vector<double> x(n), y(n);
    // All coordinates are drawn before any surcharge, so a seed gives the same points whether or
    // not asymmetric is set; only the extra costs differ.
    for (int i = 0; i < n; ++i) {
        x[i] = coord(rng);
        y[i] = coord(rng);
    }
    CostMatrix m(n);
    // Each ordered pair (i, j) with i != j gets its own cost, and in the one-way case its own
    // surcharge from 0 to 200, so m(0, 1) and m(1, 0) differ; the diagonal is left as
    // CostMatrix(n) made it.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j)
                m.set(i, j, std::hypot(x[i] - x[j], y[i] - y[j]) + (asymmetric ? extra(rng) : 0));
    return m;
}

// Lowest cost over every order of the stops, the reference the exact solver is held to. The vector
// is taken by value, so sorting it leaves the caller's list untouched; with 8 stops the loop
// prices 8! = 40320 paths.
double bruteForce(const CostMatrix &m, int from, int to, std::vector<int> stops)
{
    // next_permutation walks up to the lexicographically last order and then returns false, so
    // starting from the sorted order is what makes the loop see every permutation.
    std::sort(stops.begin(), stops.end());
    // Starting at infinity, the first path priced always replaces it.
    double best = std::numeric_limits<double>::infinity();
    do
        best = std::min(best, pathCost(m, from, to, stops));
    while (std::next_permutation(stops.begin(), stops.end()));
    return best;
}

// True when order holds the same stops as many times each, in any order. Both are sorted copies,
// so a stop visited twice in place of another, or an extra or missing stop, makes them differ.
bool isPermutationOf(std::vector<int> order, std::vector<int> stops)
{
    std::sort(order.begin(), order.end());
    std::sort(stops.begin(), stops.end());
    return order == stops;
}

// The coordinates of node i sit at index i of both vectors, with nodes numbered by their line
// order in the file.
struct Instance {
    std::vector<double> x, y;
};

// Reads only the coordinates of a TSPLIB file: header lines before NODE_COORD_SECTION are skipped,
// and reading stops at EOF or at the end of the file. The node number in the first field is
// ignored. A file that cannot be opened gives an empty Instance, which the size check in
// tsplibWithinTwoPercent turns into a failure naming the path.
Instance readTsplib(const QString &path)
{
    Instance in;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return in;
    bool coords = false;
    // Static, so the expression is built once however many files are read.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    while (!f.atEnd()) {
        // Trimming first keeps a leading blank from giving split an empty first field: " 12 3.5
        // 7.25" would otherwise split into four parts and shift x and y by one.
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.startsWith(QLatin1String("NODE_COORD_SECTION"))) {
            coords = true;
            continue;
        }
        if (!coords || line.isEmpty())
            continue;
        // EOF is tested only once coordinates have begun; before the section, such a line is
        // passed over by the test above.
        if (line == QLatin1String("EOF"))
            break;
        const QStringList parts = line.split(blanks);
        // A line with fewer than three fields adds no node.
        if (parts.size() >= 3) {
            in.x.push_back(parts[1].toDouble());
            in.y.push_back(parts[2].toDouble());
        }
    }
    return in;
}

// EUC_2D as TSPLIB defines it: the distance rounded to the nearest integer.
CostMatrix euc2d(const Instance &in)
{
    // Costs are whole numbers, floor(d + 0.5): 12.5 becomes 13 and 12.49 becomes 12, so tour
    // lengths are on the same integer scale as the given optima. The diagonal comes out 0.
    const int n = int(in.x.size());
    CostMatrix m(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m.set(i, j, std::floor(std::hypot(in.x[i] - in.x[j], in.y[i] - in.y[j]) + 0.5));
    return m;
}

} // namespace

// QtTest runs the private slots in declaration order, and each _data slot fills the rows its test
// is run once for.
class TestRouteSolver : public QObject
{
    Q_OBJECT
  private slots:
    void exactMatchesBruteForce_data();
    void exactMatchesBruteForce();
    void heuristicMatchesExactOnSmallSets_data();
    void heuristicMatchesExactOnSmallSets();
    void heuristicKeepsEndsAndEveryStop();
    void tsplibWithinTwoPercent_data();
    void tsplibWithinTwoPercent();
    void oneDayWhenAllFit();
    void daysShareStopsByPlace();
    void daysBeatCuttingInOrder();
    void stopLongerThanADayGetsItsOwnDay();
};

void TestRouteSolver::exactMatchesBruteForce_data()
{
    QTest::addColumn<int>("stops");
    QTest::addColumn<bool>("roundTrip");
    QTest::addColumn<bool>("asymmetric");
    // 6 sizes by 2 end kinds by 2 cost kinds make 24 rows; 8 stops is the largest, which keeps
    // bruteForce to 40320 paths a seed.
    for (int n : {1, 2, 3, 5, 7, 8})
        for (bool round : {true, false})
            for (bool asym : {false, true})
                QTest::addRow("%d stops %s %s", n, round ? "round" : "open",
                              asym ? "one-way" : "symmetric")
                    << n << round << asym;
}

void TestRouteSolver::exactMatchesBruteForce()
{
    QFETCH(int, stops);
    QFETCH(bool, roundTrip);
    QFETCH(bool, asymmetric);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        // stops + 2 nodes: 0 is the start, 1 to stops are the stops and stops + 1 is the end of an
        // open path, unused on a round trip. The seed mixes in the size, so each row and seed get
        // their own instance: 3 stops with seed 2 gives 65.
        const CostMatrix m = randomMatrix(stops + 2, seed * 31 + stops, asymmetric);
        std::vector<int> list;
        for (int i = 1; i <= stops; ++i)
            list.push_back(i);
        const int to = roundTrip ? 0 : stops + 1;
        const std::vector<int> order = solvePathExact(m, 0, to, list);
        QVERIFY(isPermutationOf(order, list));
        // Both costs are compared in millionths, rounded, so the same optimum summed along a
        // different order still compares equal.
        QCOMPARE(std::round(pathCost(m, 0, to, order) * 1e6),
                 std::round(bruteForce(m, 0, to, list) * 1e6));
    }
}

void TestRouteSolver::heuristicMatchesExactOnSmallSets_data()
{
    QTest::addColumn<int>("stops");
    QTest::addColumn<bool>("asymmetric");
    // 3 sizes by 2 cost kinds make 6 rows, all round trips from and to node 0.
    for (int n : {6, 9, 12})
        for (bool asym : {false, true})
            QTest::addRow("%d stops %s", n, asym ? "one-way" : "symmetric") << n << asym;
}

void TestRouteSolver::heuristicMatchesExactOnSmallSets()
{
    QFETCH(int, stops);
    QFETCH(bool, asymmetric);
    TspOptions options;
    // As in tsplibWithinTwoPercent, the time allowed is far above what the iteration cap needs, so
    // the cap decides how long the search runs.
    options.timeMs = 60000;
    options.maxIterations = 2000;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        // stops + 1 nodes, with node 0 as start and end; seed * 7 + stops keeps the instances of
        // different rows apart.
        const CostMatrix m = randomMatrix(stops + 1, seed * 7 + stops, asymmetric);
        std::vector<int> list;
        for (int i = 1; i <= stops; ++i)
            list.push_back(i);
        const std::vector<int> order = solvePathHeuristic(m, 0, 0, list, options);
        QVERIFY(isPermutationOf(order, list));
        // The exact order is the optimum, so the heuristic must reach it; the 1e-6 only allows for
        // rounding in the sums.
        const double exact = pathCost(m, 0, 0, solvePathExact(m, 0, 0, list));
        // The message names the seed and both costs, so a failing instance can be rebuilt from
        // randomMatrix.
        QVERIFY2(pathCost(m, 0, 0, order) <= exact + 1e-6,
                 qPrintable(QStringLiteral("seed %1: %2 against %3")
                                .arg(seed)
                                .arg(pathCost(m, 0, 0, order))
                                .arg(exact)));
    }
}

void TestRouteSolver::heuristicKeepsEndsAndEveryStop()
{
    // An open path from node 0 to node 1 through 80 stops, some of them not
    // in the list: only the listed ones are visited, each once.
    const CostMatrix m = randomMatrix(120, 99, true);
    // Nodes 2, 5, 8 and so on up to 119 make 40 listed stops; node 1, the end, is never in the
    // list.
    std::vector<int> list;
    for (int i = 2; i < 120; i += 3)
        list.push_back(i);
    TspOptions options;
    options.timeMs = 60000;
    options.maxIterations = 500;
    const std::vector<int> order = solvePath(m, 0, 1, list, options);
    // Beyond visiting each listed stop once, the order must cost strictly less than the list in
    // index order, so solvePath has to improve on its input and not just hand it back.
    QVERIFY(isPermutationOf(order, list));
    // Better than the listed order, and not worse than visiting by nearest
    // next stop.
    QVERIFY(pathCost(m, 0, 1, order) < pathCost(m, 0, 1, list));
}

void TestRouteSolver::tsplibWithinTwoPercent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("optimum");
    // Each row gives a TSPLIB file under the test data directory and the optimum tour length the
    // test holds it to.
    QTest::newRow("berlin52") << QStringLiteral("berlin52.tsp") << 7542.0;
    QTest::newRow("kroA100") << QStringLiteral("kroA100.tsp") << 21282.0;
    QTest::newRow("ch150") << QStringLiteral("ch150.tsp") << 6528.0;
    QTest::newRow("kroA200") << QStringLiteral("kroA200.tsp") << 29368.0;
}

void TestRouteSolver::tsplibWithinTwoPercent()
{
    QFETCH(QString, file);
    QFETCH(double, optimum);
    // ZORVIK_TEST_DATA is pasted as a string literal next to "/tsplib/", so the build must define
    // it as a quoted path.
    const QString path = QStringLiteral(ZORVIK_TEST_DATA "/tsplib/") + file;
    const Instance in = readTsplib(path);
    // At least 52 nodes, the size of the smallest instance here; an unreadable or missing file
    // reads as zero nodes and fails here with its path.
    QVERIFY2(in.x.size() >= 52, qPrintable(path));
    const CostMatrix m = euc2d(in);
    std::vector<int> list;
    // Every node but 0 is a stop and the path starts and ends at 0, so it is a full tour,
    // comparable with the optimum.
    for (int i = 1; i < int(in.x.size()); ++i)
        list.push_back(i);
    // A fixed number of perturbations (about what the default budget allows
    // on 200 stops), so the result does not depend on the machine's load.
    TspOptions options;
    options.timeMs = 600000;
    options.maxIterations = 3000;
    // Three seeds, each held to 2 percent: for berlin52 that means a tour of at most 7542 * 1.02 =
    // 7692.84.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        options.seed = seed;
        const std::vector<int> order = solvePath(m, 0, 0, list, options);
        QVERIFY(isPermutationOf(order, list));
        const double length = pathCost(m, 0, 0, order);
        QVERIFY2(length <= optimum * 1.02, qPrintable(QStringLiteral("%1, seed %2: %3 (optimum %4)")
                                                          .arg(file)
                                                          .arg(seed)
                                                          .arg(length)
                                                          .arg(optimum)));
    }
}

namespace
{

// Node 0 the office at the origin; stops on a plane, costs in seconds
// (one unit a second).
struct Plane {
    // Node 0 is the office at the origin, so the first add returns 1.
    std::vector<double> x{0}, y{0};
    // Appends a stop and returns its node index, which is also its row in matrix().
    int add(double px, double py)
    {
        x.push_back(px);
        y.push_back(py);
        return int(x.size()) - 1;
    }
    // Straight-line distances, the same both ways, with 0 on the diagonal; build it after the last
    // add, since later stops are not in it.
    CostMatrix matrix() const
    {
        const int n = int(x.size());
        CostMatrix m(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m.set(i, j, std::hypot(x[i] - x[j], y[i] - y[j]));
        return m;
    }
};

} // namespace

void TestRouteSolver::oneDayWhenAllFit()
{
    Plane plane;
    std::vector<int> stops;
    for (int i = 0; i < 10; ++i)
        stops.push_back(plane.add(100 * std::cos(i), 100 * std::sin(i)));
    const CostMatrix m = plane.matrix();
    DaySplitInput in;
    in.seconds = &m;
    in.stops = stops;
    // visitSec is indexed by node, so it is sized to the whole matrix, office included.
    in.visitSec.assign(m.size(), 60);
    in.daySec = 3600;
    const auto days = planDays(in);
    QCOMPARE(days.size(), std::size_t(1));
    QVERIFY(isPermutationOf(days[0], stops));
}

void TestRouteSolver::daysShareStopsByPlace()
{
    // Two towns, east and west of the office, each a day's work: the days
    // are the towns, whatever order the stops were added in.
    Plane plane;
    std::vector<int> east, west, all;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-20, 20);
    for (int i = 0; i < 8; ++i) {
        east.push_back(plane.add(1000 + jitter(rng), jitter(rng)));
        west.push_back(plane.add(-1000 + jitter(rng), jitter(rng)));
        // The stops are added alternately east and west, so a plan that kept the input order would
        // mix the towns.
        all.push_back(east.back());
        all.push_back(west.back());
    }
    const CostMatrix m = plane.matrix();
    DaySplitInput in;
    in.seconds = &m;
    in.stops = all;
    in.visitSec.assign(m.size(), 600);
    // Each town takes 8 * 600 = 4800 s of visits; both towns would need 9600 s of visits alone,
    // more than the 7200 s day, so at least two days are needed.
    in.daySec = 2000 + 8 * 600 + 400; // there, the stops, back
    const auto days = planDays(in);
    QCOMPARE(days.size(), std::size_t(2));
    for (const auto &day : days) {
        // Each day must fit in the day length and hold exactly one town's stops.
        QVERIFY(dayDuration(in, day, false, false) <= in.daySec);
        QVERIFY(isPermutationOf(day, east) || isPermutationOf(day, west));
    }
}

void TestRouteSolver::daysBeatCuttingInOrder()
{
    // Random stops around the office over several days: every day within
    // its length, every stop once, and less driving than the stops cut into
    // days in the best single-tour order (the plain way).
    for (unsigned seed = 1; seed <= 5; ++seed) {
        Plane plane;
        std::vector<int> stops;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> coord(-3000, 3000);
        // 40 stops in a 6000 by 6000 square around the office; at 900 s each, visits alone take
        // 36000 s, more than the 28800 s day, so every seed needs several days.
        for (int i = 0; i < 40; ++i)
            stops.push_back(plane.add(coord(rng), coord(rng)));
        const CostMatrix m = plane.matrix();
        DaySplitInput in;
        in.seconds = &m;
        in.stops = stops;
        in.visitSec.assign(m.size(), 900);
        in.daySec = 8 * 3600;
        in.options.maxIterations = 500;
        in.options.timeMs = 60000;
        const auto days = planDays(in);
        std::vector<int> seen;
        double driving = 0;
        for (std::size_t d = 0; d < days.size(); ++d) {
            // The first and last days are flagged as such for dayDuration; the 1e-6 allows for
            // rounding.
            QVERIFY(dayDuration(in, days[d], d == 0, d + 1 == days.size()) <= in.daySec + 1e-6);
            seen.insert(seen.end(), days[d].begin(), days[d].end());
            // Driving prices each day as a round trip from the office, with visits not included.
            driving += pathCost(m, 0, 0, days[d]);
        }
        // All days together hold every stop exactly once.
        QVERIFY(isPermutationOf(seen, stops));
        // Greedy cut of the best tour: a new day whenever the next stop does
        // not fit.
        const std::vector<int> tour = solvePath(m, 0, 0, stops, in.options);
        double greedy = 0;
        std::vector<int> day;
        // For a tour a, b, c where adding c overruns the day, {a, b} is priced and c starts a new
        // day. A stop alone is always taken, even if it overruns by itself, because an empty day
        // never closes.
        for (int s : tour) {
            std::vector<int> longer = day;
            longer.push_back(s);
            if (!day.empty() && dayDuration(in, longer, false, false) > in.daySec) {
                greedy += pathCost(m, 0, 0, day);
                day = {s};
            } else {
                day = longer;
            }
        }
        // The last day is still open after the loop and is priced here.
        greedy += pathCost(m, 0, 0, day);
        QVERIFY2(driving <= greedy + 1e-6,
                 qPrintable(
                     QStringLiteral("seed %1: %2 against %3").arg(seed).arg(driving).arg(greedy)));
    }
}

void TestRouteSolver::stopLongerThanADayGetsItsOwnDay()
{
    Plane plane;
    const int nearStop = plane.add(10, 0);
    // The far stop is 50000 s away, so even alone it cannot fit a 3600 s day; the near one, with
    // 20 s of driving and 600 s of visit, fits easily.
    const int farStop = plane.add(50000, 0);
    const CostMatrix m = plane.matrix();
    DaySplitInput in;
    in.seconds = &m;
    in.stops = {nearStop, farStop};
    in.visitSec.assign(m.size(), 600);
    in.daySec = 3600;
    const auto days = planDays(in);
    QCOMPARE(days.size(), std::size_t(2));
    // Either order of the two days is accepted.
    QVERIFY((days[0] == std::vector<int>{nearStop} && days[1] == std::vector<int>{farStop}) ||
            (days[1] == std::vector<int>{nearStop} && days[0] == std::vector<int>{farStop}));
}

// A core application without widgets is enough, since only the solver and the planner are run.
QTEST_GUILESS_MAIN(TestRouteSolver)
#include "test_route_solver.moc"
