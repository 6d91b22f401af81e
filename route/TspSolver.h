#pragma once

#include <cstdint>
#include <vector>

namespace route
{

// A square matrix of travel costs between nodes (seconds or metres), row =
// from, column = to; it need not be symmetric (one-way streets).
class CostMatrix
{
  public:
    CostMatrix() = default;
    explicit CostMatrix(int n, double fill = 0) : m_n(n), m_c(std::size_t(n) * n, fill) {}

    int size() const { return m_n; }
    double at(int from, int to) const { return m_c[std::size_t(from) * m_n + to]; }
    void set(int from, int to, double v) { m_c[std::size_t(from) * m_n + to] = v; }
    bool isEmpty() const { return m_n == 0; }

  private:
    int m_n = 0;
    std::vector<double> m_c;
};

// What the heuristic did (for the benchmark).
struct TspStats {
    std::int64_t iterations = 0;
    double msToBest = 0; // when the best order was first found
    double ms = 0;
};

struct TspOptions {
    // The heuristic's time budget; it stops earlier at maxIterations
    // perturbations when that is not negative (tests use it to be the same
    // on a slow machine as on a fast one).
    int timeMs = 200;
    std::int64_t maxIterations = -1;
    std::uint32_t seed = 20261213;
    TspStats *stats = nullptr;
};

// Up to this many stops the order is exact (Held–Karp).
constexpr int exactStopLimit = 12;

// The order in which to visit `stops` (node numbers of `costs`) on a path from
// `from` to `to` that least costs in all; `to == from` is a round trip. Exact
// up to exactStopLimit stops; beyond that an iterated local search (nearest
// neighbour, then 2-opt and Or-opt moves over neighbour lists, perturbed by
// local double bridges) that keeps the best order found within the budget.
std::vector<int> solvePath(const CostMatrix &costs, int from, int to, const std::vector<int> &stops,
                           const TspOptions &options = {});

// The exact solver alone (dynamic programming over subsets), at most 20 stops.
std::vector<int> solvePathExact(const CostMatrix &costs, int from, int to,
                                const std::vector<int> &stops);
// The heuristic alone, whatever the number of stops.
std::vector<int> solvePathHeuristic(const CostMatrix &costs, int from, int to,
                                    const std::vector<int> &stops, const TspOptions &options = {});

// from -> order... -> to.
double pathCost(const CostMatrix &costs, int from, int to, const std::vector<int> &order);

} // namespace route
