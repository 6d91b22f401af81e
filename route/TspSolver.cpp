/*
 * Orders the stops of an open path with fixed ends (from, the stops, then to) so that the summed
 * cost is small. solvePath sends small cases to solvePathExact, a dynamic program over subsets,
 * and larger ones to solvePathHeuristic. The heuristic copies the costs into a LocalProblem and
 * runs LocalSearch: a nearest-neighbour start, descent by 2-opt and Or-opt moves around queued
 * nodes, then repeated perturb-and-descend within a time or iteration budget. Costs may differ by
 * direction, and forward and backward prefix sums price a reversed segment in constant time.
 * Results are global indices.
 */
#include "route/TspSolver.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>

namespace route
{

namespace
{

// Tolerance for cost comparisons: a move must save more than this, and tours within it count as
// equal.
constexpr double eps = 1e-7;

// The nodes of one problem numbered 0 (from), 1..k (the stops), k+1 (to; a
// copy of from on a round trip), their costs in one dense block.
struct LocalProblem {
    // m is the stop count plus the two ends. c is row-major, so at(a, b) is the cost from local
    // node a to local node b.
    int m = 0;
    std::vector<double> c;
    double at(int a, int b) const { return c[std::size_t(a) * m + b]; }

    // The diagonal is 0, and every other cell is copied from the global matrix. A round trip with
    // from == to therefore gets a separate end node.
    LocalProblem(const CostMatrix &costs, int from, int to, const std::vector<int> &stops)
        : m(int(stops.size()) + 2), c(std::size_t(m) * m)
    {
        auto global = [&](int i) { return i == 0 ? from : i == m - 1 ? to : stops[i - 1]; };
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b)
                c[std::size_t(a) * m + b] = a == b ? 0 : costs.at(global(a), global(b));
    }
};

std::vector<int> toGlobal(const std::vector<int> &path, const std::vector<int> &stops)
{
    // path holds the local stop numbers 1..k in visit order
    std::vector<int> out;
    out.reserve(path.size());
    for (int v : path)
        out.push_back(stops[v - 1]);
    return out;
}

// Iterated local search. p is the node order, with p[0] = 0 and p[m-1] = m-1 kept fixed, and pos
// is its inverse. F and B hold the prefix costs, and the queue holds nodes around which an
// improving move may still exist.
class LocalSearch
{
  public:
    LocalSearch(const LocalProblem &problem, std::uint32_t seed)
        : P(problem), m(problem.m), rng(seed)
    {
        buildNeighbours();
        p.resize(m);
        pos.resize(m);
        F.resize(m);
        B.resize(m);
        queued.assign(m, false);
    }

    // `started`: when the caller began, so that the budget covers the set-up.
    std::vector<int> run(const TspOptions &options, std::chrono::steady_clock::time_point started)
    {
        using clock = std::chrono::steady_clock;
        // Reaches a local optimum from the nearest-neighbour start, with every node queued; that
        // optimum is the first best.
        nearestNeighbour();
        for (int v = 0; v < m; ++v)
            push(v);
        descend();
        std::vector<int> best = p;
        double bestCost = F[m - 1];
        const int stops = m - 2;
        auto msSince = [&started] {
            return std::chrono::duration<double, std::milli>(clock::now() - started).count();
        };
        std::int64_t it = 0;
        double msToBest = msSince();
        // With fewer than four stops the first descent is kept. Otherwise perturb and descend
        // repeat until the deadline (checked every 8 iterations) or maxIterations, where a
        // negative count means no limit.
        if (stops >= 4) {
            const auto deadline = started + std::chrono::milliseconds(options.timeMs);
            for (; options.maxIterations < 0 || it < options.maxIterations; ++it) {
                if ((it & 7) == 0 && clock::now() >= deadline)
                    break;
                perturb();
                descend();
                const double cost = F[m - 1];
                // Equal tours are taken too, so that the search drifts over
                // plateaus instead of circling on one.
                if (cost <= bestCost + eps) {
                    // msToBest records only the last strict improvement.
                    if (cost < bestCost - eps && options.stats)
                        msToBest = msSince();
                    bestCost = std::min(bestCost, cost);
                    best = p;
                } else {
                    // A worse result is dropped: the best order is restored, then pos and the
                    // prefix sums are rebuilt.
                    p = best;
                    for (int t = 0; t < m; ++t)
                        pos[p[t]] = t;
                    refresh(0);
                }
            }
        }
        if (options.stats) {
            options.stats->iterations = it;
            options.stats->msToBest = msToBest;
            options.stats->ms = msSince();
        }
        // The fixed ends are stripped, leaving local stop numbers 1..k.
        return std::vector<int>(best.begin() + 1, best.end() - 1);
    }

  private:
    const LocalProblem &P;
    const int m;
    std::mt19937 rng;
    std::vector<int> p, pos;
    std::vector<double> F, B; // costs along the path forwards and backwards, prefix sums
    std::vector<std::vector<int>> nbr;
    std::deque<int> queue;
    std::vector<bool> queued;

    double c(int a, int b) const { return P.at(a, b); }

    // A node's candidates are the up to 10 other nodes nearest by the cheaper of the two
    // directions. `improve` only tries moves toward these.
    void buildNeighbours()
    {
        const int k = std::min(m - 1, 10);
        nbr.assign(m, {});
        std::vector<int> others;
        for (int a = 0; a < m; ++a) {
            others.clear();
            for (int b = 0; b < m; ++b)
                if (b != a)
                    others.push_back(b);
            auto key = [&](int b) { return std::min(c(a, b), c(b, a)); };
            std::partial_sort(others.begin(), others.begin() + k, others.end(),
                              [&](int x, int y) { return key(x) < key(y); });
            nbr[a].assign(others.begin(), others.begin() + k);
        }
    }

    // Greedy start: from node 0, always go to the cheapest unused stop (ties keep the lower
    // number), and end at m-1.
    void nearestNeighbour()
    {
        std::vector<bool> used(m, false);
        p[0] = 0;
        used[0] = used[m - 1] = true;
        for (int t = 1; t < m - 1; ++t) {
            const int last = p[t - 1];
            int next = -1;
            double bestCost = std::numeric_limits<double>::infinity();
            for (int v = 1; v < m - 1; ++v)
                if (!used[v] && (next < 0 || c(last, v) < bestCost)) {
                    next = v;
                    bestCost = c(last, v);
                }
            p[t] = next;
            used[next] = true;
        }
        p[m - 1] = m - 1;
        for (int t = 0; t < m; ++t)
            pos[p[t]] = t;
        refresh(0);
    }

    // F[t] is the forward cost from p[0] to p[t]. B[t] sums the same edges walked backwards, so
    // B[j] - B[i] is the cost of walking positions i..j in reverse. Only positions from `from` on
    // are recomputed, so callers pass the first position they changed.
    void refresh(int from)
    {
        if (from == 0) {
            F[0] = B[0] = 0;
            from = 1;
        }
        for (int t = from; t < m; ++t) {
            F[t] = F[t - 1] + c(p[t - 1], p[t]);
            B[t] = B[t - 1] + c(p[t], p[t - 1]);
        }
    }

    void push(int v)
    {
        if (!queued[v]) {
            queued[v] = true;
            queue.push_back(v);
        }
    }

    void pushAt(int t)
    {
        if (t >= 0 && t < m)
            push(p[t]);
    }

    void reverse(int i, int j) // positions i..j inclusive
    {
        std::reverse(p.begin() + i, p.begin() + j + 1);
        for (int t = i; t <= j; ++t)
            pos[p[t]] = t;
        refresh(i);
    }

    // The best improving move around node a; applied. Returns whether one was.
    bool improve(int a)
    {
        enum Kind { None, TwoOptRight, TwoOptLeft, OrOpt };
        Kind kind = None;
        // Starting at -eps, only moves that save more than eps qualify. The best of all candidates
        // is the one applied.
        double bestDelta = -eps;
        int bi = 0, bj = 0, bl = 0, bk = 0;
        bool brev = false;
        const int i = pos[a];
        for (int cn : nbr[a]) {
            const int j = pos[cn];
            // 2-opt to the right: reversing positions i+1..j replaces edges (p[i],p[i+1]) and
            // (p[j],p[j+1]) with (p[i],p[j]) and (p[i+1],p[j+1]). The segment's forward cost is
            // swapped for its backward cost, and j stops at m-2 so that p[j+1] exists.
            if (j > i + 1 && j <= m - 2) {
                const double old = c(p[i], p[i + 1]) + (F[j] - F[i + 1]) + c(p[j], p[j + 1]);
                const double now = c(p[i], p[j]) + (B[j] - B[i + 1]) + c(p[i + 1], p[j + 1]);
                if (now - old < bestDelta) {
                    bestDelta = now - old;
                    kind = TwoOptRight;
                    bi = i;
                    bj = j;
                }
            } else if (j < i - 1 && j >= 1) {
                const double old = c(p[j - 1], p[j]) + (F[i - 1] - F[j]) + c(p[i - 1], p[i]);
                const double now = c(p[j - 1], p[i - 1]) + (B[i - 1] - B[j]) + c(p[j], p[i]);
                if (now - old < bestDelta) {
                    bestDelta = now - old;
                    kind = TwoOptLeft;
                    bi = i;
                    bj = j;
                }
            }
        }
        // Or-opt: a segment of 1 to 3 stops that begins or ends at a, moved
        // next to a neighbour of one of its ends, either way round.
        for (int len = 1; len <= 3; ++len) {
            for (int startAt : {i, i - len + 1}) {
                if (len == 1 && startAt != i)
                    continue;
                const int s = startAt, e = startAt + len - 1;
                if (s < 1 || e > m - 2)
                    continue;
                const int s1 = p[s], s2 = p[e], prev = p[s - 1], next = p[e + 1];
                // removeGain is what cutting the segment out and joining prev to next saves.
                const double removeGain = c(prev, s1) + c(s2, next) - c(prev, next);
                // When the removal saves no more than the best move so far requires, only a net
                // negative insertion cost could win, so the segment is skipped.
                if (removeGain <= -bestDelta)
                    continue;
                // The extra cost of walking the segment backwards, added when it is inserted
                // reversed; it is zero with symmetric costs.
                const double turn = (B[e] - B[s]) - (F[e] - F[s]);
                for (int end : {s1, s2}) {
                    for (int cn : nbr[end]) {
                        const int q = pos[cn];
                        for (int k : {q - 1, q}) {
                            // The segment goes between p[k] and p[k+1], next to the neighbour at
                            // q. k may not touch the segment's own edges (s-1..e), and p[k+1] must
                            // stay inside the path.
                            if (k < 0 || k > m - 2 || (k >= s - 1 && k <= e))
                                continue;
                            const int x = p[k], y = p[k + 1];
                            const double fwd = c(x, s1) + c(s2, y) - c(x, y) - removeGain;
                            const double rev = c(x, s2) + c(s1, y) - c(x, y) + turn - removeGain;
                            if (fwd < bestDelta) {
                                bestDelta = fwd;
                                kind = OrOpt;
                                bi = s;
                                bl = len;
                                bk = k;
                                brev = false;
                            }
                            // Reversing a single stop changes nothing, so only longer segments try
                            // it.
                            if (len > 1 && rev < bestDelta) {
                                bestDelta = rev;
                                kind = OrOpt;
                                bi = s;
                                bl = len;
                                bk = k;
                                brev = true;
                            }
                        }
                    }
                }
            }
        }
        switch (kind) {
        case None:
            return false;
        case TwoOptRight:
            reverse(bi + 1, bj);
            pushAt(bi);
            pushAt(bi + 1);
            pushAt(bj);
            pushAt(bj + 1);
            return true;
        case TwoOptLeft:
            reverse(bj, bi - 1);
            pushAt(bj - 1);
            pushAt(bj);
            pushAt(bi - 1);
            pushAt(bi);
            return true;
        case OrOpt: {
            const int s = bi, len = bl, k = bk;
            int lo, segAt;
            // The segment moves left when k < s-1 and right otherwise. For example, with s = 5,
            // len = 2, k = 2, positions 3..6 hold A B S T and become S T A B, so the segment sits
            // at k+1 = 3. Moving right, it ends at k and starts at k+1-len.
            if (k < s - 1) {
                std::rotate(p.begin() + k + 1, p.begin() + s, p.begin() + s + len);
                lo = k + 1;
                segAt = k + 1;
            } else {
                std::rotate(p.begin() + s, p.begin() + s + len, p.begin() + k + 1);
                lo = s;
                segAt = k + 1 - len;
            }
            if (brev)
                std::reverse(p.begin() + segAt, p.begin() + segAt + len);
            // Only positions from lo to hi moved, so pos and the sums are updated from there.
            const int hi = std::max(k + 1, s + len);
            for (int t = lo; t < hi && t < m; ++t)
                pos[p[t]] = t;
            refresh(lo);
            // the ends of the three new edges, wherever they are now
            for (int t :
                 {s - 1, s, s + len - 1, s + len, segAt - 1, segAt, segAt + len - 1, segAt + len})
                pushAt(t);
            return true;
        }
        }
        return false;
    }

    // Runs until no queued node yields a move. A node that improved is queued again, since another
    // move around it may follow.
    void descend()
    {
        while (!queue.empty()) {
            const int a = queue.front();
            queue.pop_front();
            queued[a] = false;
            if (improve(a))
                push(a);
        }
    }

    // Leaves a local optimum while keeping most of the tour: either a double
    // bridge within a window (two neighbouring pieces of the path change
    // places) or a short stretch put in random order. Pieces of at most three
    // stops alone would be an Or-opt move that the search at once takes back;
    // the shuffle is what moves small tours on.
    void perturb()
    {
        const int stops = m - 2;
        // Large tours mostly take double bridges.
        std::uniform_int_distribution<int> coin(0, stops < 30 ? 1 : 4);
        // Below 12 stops only the shuffle is used. From 12 to 29 stops a double bridge is taken
        // half the time, and from 30 on, four times in five.
        if (stops >= 12 && coin(rng) != 0) {
            // Pieces are 1 to max(4, min(50, stops/3)) stops long, for example 1..20 for 60 stops.
            // When both together exceed the stops, the tour stays as it is for this round.
            const int most = std::max(4, std::min(50, stops / 3));
            std::uniform_int_distribution<int> lenDist(1, most);
            const int l1 = lenDist(rng), l2 = lenDist(rng);
            if (l1 + l2 > stops)
                return;
            // The start range keeps both pieces between the fixed ends (k ≤ m-1). The rotate swaps
            // the pieces [i,j) and [j,k).
            std::uniform_int_distribution<int> startDist(1, m - 1 - l1 - l2);
            const int i = startDist(rng);
            const int j = i + l1, k = j + l2;
            std::rotate(p.begin() + i, p.begin() + j, p.begin() + k);
            for (int t = i; t < k; ++t)
                pos[p[t]] = t;
            refresh(i);
            for (int t : {i - 1, i, i + l2 - 1, i + l2, k - 1, k})
                pushAt(t);
            return;
        }
        // A window of 3 to 8 stops (no more than there are) inside the fixed ends is shuffled.
        // Every node from just before the window to just after it is queued.
        const int width = std::min(stops, std::uniform_int_distribution<int>(3, 8)(rng));
        const int i = std::uniform_int_distribution<int>(1, m - 1 - width)(rng);
        std::shuffle(p.begin() + i, p.begin() + i + width, rng);
        for (int t = i; t < i + width; ++t)
            pos[p[t]] = t;
        refresh(i);
        for (int t = i - 1; t <= i + width; ++t)
            pushAt(t);
    }
};

} // namespace

// The cost of from, then order, then to; an empty order gives the direct cost.
double pathCost(const CostMatrix &costs, int from, int to, const std::vector<int> &order)
{
    double sum = 0;
    int last = from;
    for (int v : order) {
        sum += costs.at(last, v);
        last = v;
    }
    return sum + costs.at(last, to);
}

// Held–Karp over subsets: O(2^k·k²) time and 2^k·k cells, so 16 stops take about a million
// doubles. Throws invalid_argument above 16 stops; with 0 or 1 stops they are returned as given.
std::vector<int> solvePathExact(const CostMatrix &costs, int from, int to,
                                const std::vector<int> &stops)
{
    const int k = int(stops.size());
    if (k > 16)
        throw std::invalid_argument("solvePathExact: too many stops");
    if (k <= 1)
        return stops;
    const LocalProblem P(costs, from, to, stops);
    const int full = (1 << k) - 1;
    const double inf = std::numeric_limits<double>::infinity();
    // dp[mask * k + j]: least cost from the start through the stops of mask,
    // ending at stop j (in mask).
    std::vector<double> dp(std::size_t(full + 1) * k, inf);
    // parent holds the previous stop on the best path to each state. It is -1 for the single-stop
    // starts, which ends the walk back below; a signed char suffices for 16 stops.
    std::vector<signed char> parent(std::size_t(full + 1) * k, -1);
    for (int j = 0; j < k; ++j)
        dp[std::size_t(1 << j) * k + j] = P.at(0, j + 1);
    for (int mask = 1; mask <= full; ++mask) {
        for (int j = 0; j < k; ++j) {
            if (!(mask & (1 << j)))
                continue;
            const double here = dp[std::size_t(mask) * k + j];
            if (here == inf)
                continue;
            for (int n = 0; n < k; ++n) {
                if (mask & (1 << n))
                    continue;
                const int next = mask | (1 << n);
                const double v = here + P.at(j + 1, n + 1);
                double &slot = dp[std::size_t(next) * k + n];
                if (v < slot) {
                    slot = v;
                    parent[std::size_t(next) * k + n] = static_cast<signed char>(j);
                }
            }
        }
    }
    // The cost to the end node closes the path; ties keep the lower stop number.
    int last = 0;
    double best = inf;
    for (int j = 0; j < k; ++j) {
        const double v = dp[std::size_t(full) * k + j] + P.at(j + 1, P.m - 1);
        if (v < best) {
            best = v;
            last = j;
        }
    }
    std::vector<int> local;
    int mask = full;
    // Walks back from the best last stop, clearing each stop from the mask, then reverses the list
    // into visit order.
    while (last >= 0) {
        local.push_back(last + 1);
        const int prev = parent[std::size_t(mask) * k + last];
        mask &= ~(1 << last);
        last = prev;
    }
    std::reverse(local.begin(), local.end());
    return toGlobal(local, stops);
}

std::vector<int> solvePathHeuristic(const CostMatrix &costs, int from, int to,
                                    const std::vector<int> &stops, const TspOptions &options)
{
    if (stops.size() <= 1)
        return stops;
    const auto started = std::chrono::steady_clock::now();
    const LocalProblem P(costs, from, to, stops);
    LocalSearch search(P, options.seed);
    return toGlobal(search.run(options, started), stops);
}

std::vector<int> solvePath(const CostMatrix &costs, int from, int to, const std::vector<int> &stops,
                           const TspOptions &options)
{
    // Up to exactStopLimit stops, the exact solution is used. More stops go to the local search,
    // whose result depends on the seed and the budget.
    if (int(stops.size()) <= exactStopLimit)
        return solvePathExact(costs, from, to, stops);
    return solvePathHeuristic(costs, from, to, stops, options);
}

} // namespace route
