// Which sales area each partner belongs to, at the size the counts must hold:
// 100,000 partners and 200 areas of up to 1,000 vertices each (a ragged
// outline around each cell of a 20 x 10 grid over Poland, neighbours
// overlapping, every tenth area with a hole), partners spread over the same
// land. Times the index's building, the assignment on one thread and on all,
// each the median of seven rounds, and the whole (build and assign) as the
// panel pays it.
//
// Run: build/bench/bench_territories [partners [areas [vertices]]]

#include "areas/TerritoryIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// An outline as borders run: a few slow waves around a circle and a small
// jitter at every vertex.
areas::Ring ragged(QRandomGenerator &random, double lng, double lat, double rx, double ry,
                   int vertices)
{
    const double pi = std::acos(-1.0);
    double phase[3];
    for (double &p : phase)
        p = 2 * pi * random.generateDouble();
    areas::Ring ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * pi * i / vertices;
        const double r = 1 + 0.12 * std::sin(3 * a + phase[0]) + 0.08 * std::sin(7 * a + phase[1]) +
                         0.04 * std::sin(17 * a + phase[2]) +
                         0.02 * (random.generateDouble() - 0.5);
        ring.append({lng + rx * r * std::cos(a), lat + ry * r * std::sin(a)});
    }
    return ring;
}

QList<areas::Territory> makeAreas(int count, int maxVertices)
{
    QRandomGenerator random(2026);
    QList<areas::Territory> list;
    const int columns = std::max(1, int(std::lround(std::sqrt(count * 2.0))));
    const int rows = (count + columns - 1) / columns;
    const double cw = 10.0 / columns, ch = 6.0 / rows;
    for (int i = 0; i < count; ++i) {
        const double lng = 14 + cw * (i % columns + 0.5);
        const double lat = 49 + ch * (i / columns + 0.5);
        const int vertices = maxVertices / 2 + int(random.bounded(maxVertices / 2 + 1));
        areas::Territory t;
        t.id = areas::newTerritoryId();
        t.name = QStringLiteral("Obszar %1").arg(i + 1);
        t.color = areas::defaultColor(i);
        t.priority = random.bounded(3);
        areas::Part part{ragged(random, lng, lat, cw * 0.6, ch * 0.6, vertices)};
        if (i % 10 == 0)
            part.append(ragged(random, lng, lat, cw * 0.15, ch * 0.15, vertices / 4));
        t.shape = {part};
        list.append(t);
    }
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int partners = args.size() > 1 ? args[1].toInt() : 100000;
    const int count = args.size() > 2 ? args[2].toInt() : 200;
    const int maxVertices = args.size() > 3 ? args[3].toInt() : 1000;

    const QList<areas::Territory> territories = makeAreas(count, maxVertices);
    qsizetype vertices = 0;
    for (const areas::Territory &t : territories)
        for (const areas::Ring &r : t.shape.constFirst())
            vertices += r.size();
    QRandomGenerator random(28);
    std::vector<areas::PlacedPoint> points;
    points.reserve(std::size_t(partners));
    for (int i = 0; i < partners; ++i)
        points.push_back(
            {49 + random.generateDouble() * 6, 14 + random.generateDouble() * 10, i % 3});

    std::vector<double> build, one, all, whole;
    areas::Assignment result;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        const areas::TerritoryIndex index(territories);
        build.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        result = index.assign(points, 1);
        one.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        result = index.assign(points);
        all.push_back(double(t.nsecsElapsed()) / 1e6);

        t.restart();
        result = areas::TerritoryIndex(territories).assign(points);
        whole.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    int inAreas = 0;
    for (int a = 0; a < count; ++a)
        inAreas += result.total(a);
    std::printf("%d partners, %d areas, %lld vertices in all, %u threads\n", partners, count,
                static_cast<long long>(vertices), std::thread::hardware_concurrency());
    std::printf("  building the index:        %8.1f ms\n", median(build));
    std::printf("  assigning, one thread:     %8.1f ms\n", median(one));
    std::printf("  assigning, all threads:    %8.1f ms\n", median(all));
    std::printf("  both (all counts):         %8.1f ms  (target < 100 ms)\n", median(whole));
    std::printf("  in areas %d, outside %d (sum %d)\n", inAreas, result.outsideTotal(),
                inAreas + result.outsideTotal());
    return inAreas + result.outsideTotal() == partners ? 0 : 1;
}
