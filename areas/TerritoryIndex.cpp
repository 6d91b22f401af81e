/*
 * Finds which area a latitude and longitude belong to, working in Web Mercator coordinates so that
 * the edges are straight on the map as drawn. The constructor turns each part of each territory
 * into a corrected polygon with its bounding box and a rank taken from the territory's priority,
 * and it gives parts with many edges a grid of cells that settles most points without walking the
 * polygon. All boxes go into one R-tree. A lookup queries the tree for boxes holding the point,
 * tries their parts from the best rank down, and takes the first part that covers the point.
 * assign runs the lookups over slices of the points, possibly on several threads, and then tallies
 * the counts per kind on the calling thread.
 */
#include "areas/TerritoryIndex.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <thread>
#include <utility>

namespace areas
{

namespace
{

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using Point = bg::model::d2::point_xy<double>;
using Box = bg::model::box<Point>;
using Polygon = bg::model::polygon<Point>;
using BoxEntry = std::pair<Box, int>; // a part's box, the part's index

// Web Mercator's limit of latitude, as the map draws it.
constexpr double maxLatitude = 85.0511287798066;
const double pi = std::acos(-1.0);

// x stays the longitude, and y is ln(tan(pi/4 + phi/2)) turned back into degrees. For example,
// latitude 0 gives y 0, and the clamped limit gives y close to 180, so the map comes out square.
Point projected(double lat, double lng)
{
    // Without the clamp, ±90 degrees would make the tangent or the logarithm infinite.
    const double phi = std::clamp(lat, -maxLatitude, maxLatitude) * pi / 180.0;
    return {lng, std::log(std::tan(pi / 4 + phi / 2)) * 180.0 / pi};
}

// Parts of more edges than this get a grid of cells that tells most points
// inside or outside without the whole polygon being walked; only points in a
// cell that an edge may cross are tested against it.
constexpr int gridFromEdges = 48;
constexpr int maxGrid = 128;

enum Cell : std::uint8_t { Outside = 0, Inside = 1, Border = 2, Unknown = 3 };

struct PartGeometry {
    Polygon polygon;
    Box box;
    int area = 0;
    int rank = 0; // the area's place in the order of precedence
    int columns = 0, rows = 0;
    double cellWidth = 0, cellHeight = 0;
    std::vector<std::uint8_t> cells;

    int column(double x) const
    {
        // The clamp puts a point on the box's far edge into the last column. For example, with a
        // width of 10 and 8 columns, x at the maximum gives floor(8) = 8, which becomes 7. row
        // works the same way.
        return std::clamp(int(std::floor((x - box.min_corner().x()) / cellWidth)), 0, columns - 1);
    }
    int row(double y) const
    {
        return std::clamp(int(std::floor((y - box.min_corner().y()) / cellHeight)), 0, rows - 1);
    }

    // The cells are told apart by the same arithmetic as the points later
    // are, so a point on an edge always falls into a cell marked Border.
    void buildGrid(std::size_t edges)
    {
        const double width = box.max_corner().x() - box.min_corner().x();
        const double height = box.max_corner().y() - box.min_corner().y();
        if (edges < std::size_t(gridFromEdges) || !(width > 0) || !(height > 0))
            return;
        // The side is twice the square root of the edge count, kept between 8 and 128. For
        // example, 48 edges give int(13.86) = 13, 100 edges give 20, and 10000 edges give 200,
        // which is clamped to 128.
        const int side = std::clamp(int(std::sqrt(double(edges)) * 2), 8, maxGrid);
        columns = rows = side;
        cellWidth = width / columns;
        cellHeight = height / rows;
        cells.assign(std::size_t(columns) * std::size_t(rows), Unknown);
        auto markRing = [this](const auto &ring) {
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                const Point &a = ring[i];
                const Point &b = ring[i + 1];
                // Every cell in the edge's own bounding box is marked Border. That is more cells
                // than the segment really crosses, so some points get the full test needlessly,
                // but no cell an edge touches is ever missed.
                const int c0 = column(std::min(a.x(), b.x())), c1 = column(std::max(a.x(), b.x()));
                const int r0 = row(std::min(a.y(), b.y())), r1 = row(std::max(a.y(), b.y()));
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c)
                        cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = Border;
            }
        };
        markRing(polygon.outer());
        for (const auto &hole : polygon.inners())
            markRing(hole);
        // No edge comes into the other cells, so two such cells side by side
        // are both inside or both outside: each connected group of them is
        // told by one test of a centre.
        std::vector<std::size_t> stack;
        // Each Unknown cell left starts a flood fill over its four neighbours. Border cells stop
        // the fill, so each enclosed region costs one polygon test.
        for (std::size_t start = 0; start < cells.size(); ++start) {
            if (cells[start] != Unknown)
                continue;
            const int r = int(start / std::size_t(columns)), c = int(start % std::size_t(columns));
            const Point centre(box.min_corner().x() + (c + 0.5) * cellWidth,
                               box.min_corner().y() + (r + 0.5) * cellHeight);
            // The centre of a non-Border cell lies off every edge, so covered_by gives the same
            // answer for all points in the cell and in its filled region.
            const std::uint8_t state = bg::covered_by(centre, polygon) ? Inside : Outside;
            cells[start] = state;
            stack.push_back(start);
            while (!stack.empty()) {
                const std::size_t at = stack.back();
                stack.pop_back();
                const std::size_t col = at % std::size_t(columns);
                auto visit = [&](std::size_t next) {
                    if (cells[next] == Unknown) {
                        cells[next] = state;
                        stack.push_back(next);
                    }
                };
                // The column check keeps the left and right neighbours from wrapping onto the next
                // or previous row. The index checks keep the up and down neighbours inside the
                // grid.
                if (col > 0)
                    visit(at - 1);
                if (col + 1 < std::size_t(columns))
                    visit(at + 1);
                if (at >= std::size_t(columns))
                    visit(at - std::size_t(columns));
                if (at + std::size_t(columns) < cells.size())
                    visit(at + std::size_t(columns));
            }
        }
    }

    bool covers(const Point &p) const
    {
        // Parts without a grid, and points in Border cells, fall through to the exact test.
        // covered_by counts points on the boundary as covered.
        if (!cells.empty()) {
            const std::uint8_t cell =
                cells[std::size_t(row(p.y())) * std::size_t(columns) + std::size_t(column(p.x()))];
            if (cell != Border)
                return cell == Inside;
        }
        return bg::covered_by(p, polygon);
    }
};

void addRing(const Ring &ring, std::vector<Point> *out)
{
    // The extra slot is room for the closing point that bg::correct may append.
    out->reserve(std::size_t(ring.size()) + 1);
    for (const LngLat &p : ring)
        out->push_back(projected(p.lat, p.lng));
}

} // namespace

int Assignment::total(int area) const
{
    // at throws std::out_of_range for an area outside 0..size()-1.
    const KindCounts &c = counts.at(std::size_t(area));
    return std::accumulate(c.begin(), c.end(), 0);
}

int Assignment::outsideTotal() const
{
    return std::accumulate(outside.begin(), outside.end(), 0);
}

struct TerritoryIndex::Data {
    int areas = 0;
    std::vector<PartGeometry> parts;
    bgi::rtree<BoxEntry, bgi::rstar<16>> tree;

    // candidates is a buffer the caller reuses between calls. Rank 0 is the highest precedence, so
    // after the sort the first part that covers p decides the area. The result is -1 when no box
    // holds p or no part covers it.
    int find(const Point &p, std::vector<BoxEntry> &candidates) const
    {
        candidates.clear();
        // For a point, intersects also matches boxes whose edge it lies on, which the boundary
        // rule needs.
        tree.query(bgi::intersects(p), std::back_inserter(candidates));
        if (candidates.empty())
            return -1;
        if (candidates.size() > 1)
            std::sort(
                candidates.begin(), candidates.end(), [this](const BoxEntry &a, const BoxEntry &b) {
                    return parts[std::size_t(a.second)].rank < parts[std::size_t(b.second)].rank;
                });
        for (const BoxEntry &c : candidates) {
            const PartGeometry &part = parts[std::size_t(c.second)];
            if (part.covers(p))
                return part.area;
        }
        return -1;
    }
};

TerritoryIndex::TerritoryIndex(const QList<Territory> &territories) : d(std::make_unique<Data>())
{
    d->areas = int(territories.size());
    // Higher priority first, then the order of the list.
    std::vector<int> order(std::size_t(territories.size()));
    std::iota(order.begin(), order.end(), 0);
    // Because the sort is stable, equal priorities keep their list order. For example, priorities
    // [1,3,1] give the order [1,0,2], and the loop below turns that into rank [1,0,2].
    std::stable_sort(order.begin(), order.end(), [&territories](int a, int b) {
        return territories[a].priority > territories[b].priority;
    });
    std::vector<int> rank(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rank[std::size_t(order[i])] = int(i);

    std::vector<BoxEntry> boxes;
    for (int a = 0; a < d->areas; ++a) {
        for (const Part &part : territories[a].shape) {
            // Parts with no rings, or with an outer ring of fewer than three points, get no
            // geometry. An area made only of such parts is never found.
            if (part.isEmpty() || part.constFirst().size() < 3)
                continue;
            PartGeometry g;
            g.area = a;
            g.rank = rank[std::size_t(a)];
            addRing(part.constFirst(), &g.polygon.outer());
            // The edge count is the number of ring points. It only chooses whether a grid is built
            // and how fine it is.
            std::size_t edges = std::size_t(part.constFirst().size());
            for (qsizetype h = 1; h < part.size(); ++h) {
                g.polygon.inners().emplace_back();
                addRing(part[h], &g.polygon.inners().back());
                edges += std::size_t(part[h].size());
            }
            // Rings come in either direction and maybe not closed.
            bg::correct(g.polygon);
            // The outer ring bounds the part (holes lie inside it).
            const auto &outer = g.polygon.outer();
            // The box starts as the first vertex, so no empty box is ever expanded.
            g.box = Box(outer.front(), outer.front());
            for (const Point &p : outer)
                bg::expand(g.box, p);
            g.buildGrid(edges);
            // The entry's index is the position the part takes in parts on the next line, so the
            // two stay in step.
            boxes.emplace_back(g.box, int(d->parts.size()));
            d->parts.push_back(std::move(g));
        }
    }
    // Built in one go (packing): a better tree than one by one.
    d->tree = bgi::rtree<BoxEntry, bgi::rstar<16>>(boxes.begin(), boxes.end());
}

TerritoryIndex::~TerritoryIndex() = default;
TerritoryIndex::TerritoryIndex(TerritoryIndex &&) noexcept = default;
TerritoryIndex &TerritoryIndex::operator=(TerritoryIndex &&) noexcept = default;

int TerritoryIndex::size() const
{
    return d->areas;
}

int TerritoryIndex::areaOf(double lat, double lng) const
{
    // NaN or infinite coordinates belong to no area.
    if (!std::isfinite(lat) || !std::isfinite(lng))
        return -1;
    std::vector<BoxEntry> candidates;
    return d->find(projected(lat, lng), candidates);
}

Assignment TerritoryIndex::assign(const std::vector<PlacedPoint> &points, int threads) const
{
    Assignment result;
    // Every slot starts at -1. Points with non-finite coordinates are never written, so they keep
    // it and are counted as outside.
    result.areaOf.assign(points.size(), -1);
    result.counts.assign(std::size_t(d->areas), KindCounts{});

    // Each call writes only its own slice [from, to) of areaOf and has its own candidates buffer.
    // The threads share only read-only data, and the counting waits until every thread has joined.
    auto work = [this, &points, &result](std::size_t from, std::size_t to) {
        std::vector<BoxEntry> candidates;
        candidates.reserve(16);
        for (std::size_t i = from; i < to; ++i) {
            const PlacedPoint &p = points[i];
            if (std::isfinite(p.lat) && std::isfinite(p.lng))
                result.areaOf[i] = d->find(projected(p.lat, p.lng), candidates);
        }
    };

    // Small jobs are not worth a thread.
    constexpr std::size_t pointsPerThread = 20000;
    // hardware_concurrency may report 0, and the max makes that 1.
    std::size_t count =
        threads > 0 ? std::size_t(threads) : std::max(1u, std::thread::hardware_concurrency());
    // For example, 50000 points allow 50000 / 20000 + 1 = 3 threads, while 10000 points allow 1,
    // so the work runs here alone.
    count = std::min({count, std::size_t(8), points.size() / pointsPerThread + 1});
    if (count <= 1) {
        work(0, points.size());
    } else {
        std::vector<std::thread> pool;
        // The step is rounded up. For example, 50000 points on 3 threads give a step of 16667: the
        // calling thread takes [0, 16667), and the others take [16667, 33334) and [33334, 50000).
        // The min calls keep the last slices within the points.
        const std::size_t step = (points.size() + count - 1) / count;
        for (std::size_t t = 1; t < count; ++t)
            pool.emplace_back(work, std::min(points.size(), t * step),
                              std::min(points.size(), (t + 1) * step));
        work(0, std::min(points.size(), step));
        for (std::thread &t : pool)
            t.join();
    }

    for (std::size_t i = 0; i < points.size(); ++i) {
        // A kind outside 0..kindCount-1 is counted as kind 0.
        const int kind = points[i].kind >= 0 && points[i].kind < kindCount ? points[i].kind : 0;
        const int area = result.areaOf[i];
        if (area < 0)
            ++result.outside[std::size_t(kind)];
        else
            ++result.counts[std::size_t(area)][std::size_t(kind)];
    }
    return result;
}

} // namespace areas
