#pragma once

#include "areas/Territory.h"

#include <QList>
#include <array>
#include <memory>
#include <vector>

namespace areas
{

// The partner kinds as the markers code them: customer, competitor, both.
constexpr int kindCount = 3;
using KindCounts = std::array<int, kindCount>;

// A placed partner as the assignment needs it.
struct PlacedPoint {
    double lat = 0;
    double lng = 0;
    int kind = 0; // 0..2; anything else is counted as 0
};

// Which area each partner belongs to, and the counts.
struct Assignment {
    std::vector<int> areaOf;        // per point: the index of its area, -1 outside all
    std::vector<KindCounts> counts; // per area, per kind
    KindCounts outside{};           // per kind
    int total(int area) const;      // every kind of one area
    int outsideTotal() const;
};

// The areas made ready for finding the one a point belongs to.
//
// Rules:
// - A point on an area's boundary (an edge or a vertex, of its outer ring or
//   of a hole) belongs to the area: areas that share a border leave no
//   partner on it outside both. A point strictly inside a hole does not.
// - Of several areas holding a point, the one of the highest priority wins,
//   then the one earlier in the list: every point belongs to one area at most.
// - Edges are straight on the map as it is drawn (Web Mercator), so that what
//   the user sees inside an area is what is counted, also near a long
//   slanted edge.
//
// Built once per set of areas; finding is read-only and may run on several
// threads at once. Nothing here needs the window's thread.
class TerritoryIndex
{
  public:
    explicit TerritoryIndex(const QList<Territory> &territories);
    ~TerritoryIndex();
    TerritoryIndex(TerritoryIndex &&) noexcept;
    TerritoryIndex &operator=(TerritoryIndex &&) noexcept;

    int size() const;
    // The index of the area the point belongs to, -1 when none.
    int areaOf(double lat, double lng) const;
    // Every point; `threads` 0: as many as the machine has (a few small jobs
    // run on the calling thread alone).
    Assignment assign(const std::vector<PlacedPoint> &points, int threads = 0) const;

  private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace areas
