/*
 * Splits the stops of a route into days of limited length while keeping total driving low.
 * planDays first tries one path through all stops. When that is longer than a day, it solves a
 * round tour and cuts it into days by dynamic programming, in both directions, keeping the cheaper
 * cut. It then alternates relocate and swap moves with a reorder of each day until nothing
 * improves, 50 rounds pass or the time budget runs out. All costs come from the seconds matrix in
 * DaySplitInput, indexed by node number; Days holds the working split that these steps change in
 * place.
 */
#include "route/DayPlanner.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace route
{

namespace
{

// Tolerance for sums of seconds, so that rounding differences neither count as gains nor break the
// day limit.
constexpr double eps = 1e-6;

// The split being improved: days holds node numbers per day in visit order, and every helper reads
// costs and limits from in.
struct Days {
    const DaySplitInput &in;
    std::vector<std::vector<int>> days;

    double c(int a, int b) const { return in.seconds->at(a, b); }
    // Only the last day ends at in.end; the others return to in.start.
    int endOf(std::size_t d) const { return d + 1 == days.size() ? in.end : in.start; }
    double duration(std::size_t d) const
    {
        return dayDuration(in, days[d], d == 0, d + 1 == days.size());
    }
    double driving() const
    {
        double sum = 0;
        for (std::size_t d = 0; d < days.size(); ++d)
            sum += pathCost(*in.seconds, in.start, endOf(d), days[d]);
        return sum;
    }
    // The node before / after position i of day d.
    int before(std::size_t d, std::size_t i) const { return i == 0 ? in.start : days[d][i - 1]; }
    int after(std::size_t d, std::size_t i) const
    {
        return i + 1 == days[d].size() ? endOf(d) : days[d][i + 1];
    }
    // A change is allowed when the day stays within daySec or, for a day already over it, does not
    // get longer than it was.
    bool fits(double newDuration, double oldDuration) const
    {
        return newDuration <= std::max(in.daySec, oldDuration) + eps;
    }

    // One stop moved to the day and place where it shortens the driving most.
    bool relocate()
    {
        bool any = false;
        for (std::size_t a = 0; a < days.size(); ++a) {
            for (std::size_t i = 0; i < days[a].size(); ++i) {
                const int s = days[a][i];
                const int p = before(a, i), n = after(a, i);
                // Driving saved by taking s out. Example: costs p→s 600, s→n 500 and p→n 800 give
                // 300 seconds.
                const double saved = c(p, s) + c(s, n) - c(p, n);
                // best holds the negated gain of the best insertion so far, so only a gain above
                // eps is ever taken.
                double best = -eps;
                std::size_t bestDay = 0, bestPos = 0;
                for (std::size_t b = 0; b < days.size(); ++b) {
                    if (b == a)
                        continue;
                    const double durB = duration(b);
                    const auto &day = days[b];
                    for (std::size_t k = 0; k <= day.size(); ++k) {
                        const int x = k == 0 ? in.start : day[k - 1];
                        const int y = k == day.size() ? endOf(b) : day[k];
                        const double added = c(x, s) + c(s, y) - c(x, y);
                        const double gain = saved - added;
                        if (gain > -best && fits(durB + added + in.visitSec[s], durB)) {
                            best = -gain;
                            bestDay = b;
                            bestPos = k;
                        }
                    }
                }
                if (best < -eps) {
                    days[bestDay].insert(days[bestDay].begin() + bestPos, s);
                    days[a].erase(days[a].begin() + i);
                    any = true;
                    // An emptied day is dropped; the loop indices no longer match the days, so the
                    // pass ends here and the caller runs another round.
                    if (days[a].empty()) {
                        days.erase(days.begin() + a);
                        return true;
                    }
                    // With i > 0, stepping back and the loop's increment land on i again, so the
                    // stop that slid into position i is examined too.
                    if (i > 0)
                        --i;
                }
            }
        }
        return any;
    }

    // Two stops of different days change places.
    bool swap()
    {
        bool any = false;
        for (std::size_t a = 0; a < days.size(); ++a)
            for (std::size_t b = a + 1; b < days.size(); ++b)
                for (std::size_t i = 0; i < days[a].size(); ++i)
                    for (std::size_t j = 0; j < days[b].size(); ++j) {
                        const int s = days[a][i], t = days[b][j];
                        const int pa = before(a, i), na = after(a, i);
                        const int pb = before(b, j), nb = after(b, j);
                        // dA and dB are each day's change in driving with the other's stop in its
                        // place; only pairs that together save more than eps go on to the length
                        // check.
                        const double dA = c(pa, t) + c(t, na) - c(pa, s) - c(s, na);
                        const double dB = c(pb, s) + c(s, nb) - c(pb, t) - c(t, nb);
                        if (dA + dB >= -eps)
                            continue;
                        const double durA = duration(a), durB = duration(b);
                        // Visit times move with the stops: day a gains t's visit less s's, and day
                        // b the opposite.
                        const double visitDiff = in.visitSec[t] - in.visitSec[s];
                        if (!fits(durA + dA + visitDiff, durA) ||
                            !fits(durB + dB - visitDiff, durB))
                            continue;
                        days[a][i] = t;
                        days[b][j] = s;
                        any = true;
                    }
        return any;
    }

    void reorder(const TspOptions &options)
    {
        for (std::size_t d = 0; d < days.size(); ++d) {
            std::vector<int> order = solvePath(*in.seconds, in.start, endOf(d), days[d], options);
            // The solver's order is kept only when it is shorter, so a reorder never lengthens a
            // day's driving.
            if (pathCost(*in.seconds, in.start, endOf(d), order) <
                pathCost(*in.seconds, in.start, endOf(d), days[d]) - eps)
                days[d] = order;
        }
    }
};

// The cuts of one tour into days with the least driving (then the fewest days).
std::vector<std::vector<int>> splitTour(const DaySplitInput &in, const std::vector<int> &tour)
{
    // best[j] is the least driving that covers the first j stops of the tour with whole days.
    // cut[j] is where the last of those days begins, and daysUsed[j] is how many days that takes.
    const int k = int(tour.size());
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> best(k + 1, inf);
    std::vector<int> daysUsed(k + 1, 0), cut(k + 1, -1);
    best[0] = 0;
    const CostMatrix &m = *in.seconds;
    for (int i = 0; i < k; ++i) {
        if (best[i] == inf)
            continue;
        // inner is the driving between stops i..j-1 inside the day and visits is their visit time;
        // the first day also carries firstDayExtraSec.
        double inner = 0, visits = i == 0 ? in.firstDayExtraSec : 0;
        for (int j = i + 1; j <= k; ++j) {
            if (j > i + 1)
                inner += m.at(tour[j - 2], tour[j - 1]);
            visits += in.visitSec[tour[j - 1]];
            const int end = j == k ? in.end : in.start;
            const double drive = m.at(in.start, tour[i]) + inner + m.at(tour[j - 1], end);
            // A day of a single stop is always allowed, even over daySec; once a longer day does
            // not fit, the search from i stops.
            if (j > i + 1 && drive + visits > in.daySec + eps)
                break;
            const double v = best[i] + drive;
            // Within eps of an equal cost, the cut with fewer days wins.
            if (v < best[j] - eps || (v <= best[j] + eps && daysUsed[i] + 1 < daysUsed[j])) {
                best[j] = v;
                daysUsed[j] = daysUsed[i] + 1;
                cut[j] = i;
            }
        }
    }
    std::vector<std::vector<int>> days;
    // Following cut back from k yields the days from last to first, and inserting each at the
    // front restores tour order. Example: cut[5] = 3 and cut[3] = 0 give days tour[0..2] and
    // tour[3..4].
    for (int j = k; j > 0; j = cut[j])
        days.insert(days.begin(), std::vector<int>(tour.begin() + cut[j], tour.begin() + j));
    return days;
}

} // namespace

double dayDuration(const DaySplitInput &in, const std::vector<int> &order, bool firstDay,
                   bool lastDay)
{
    // The return leg goes to in.end only on the last day.
    double sum = pathCost(*in.seconds, in.start, lastDay ? in.end : in.start, order);
    for (int v : order)
        sum += in.visitSec[v];
    return sum + (firstDay ? in.firstDayExtraSec : 0);
}

std::vector<std::vector<int>> planDays(const DaySplitInput &in)
{
    if (in.stops.empty())
        return {};
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    TspOptions whole = in.options;
    // Each of the two whole-route solves gets half the time budget, at least 1 ms.
    whole.timeMs = std::max(1, in.options.timeMs / 2);
    std::vector<int> order = solvePath(*in.seconds, in.start, in.end, in.stops, whole);
    // When all stops fit one day, counting the first day's extra time, a single path to the end is
    // the plan.
    if (dayDuration(in, order, true, true) <= in.daySec + eps)
        return {order};

    // A round trip through all, cut into days both ways round (the times
    // need not be the same both ways).
    const std::vector<int> tour = solvePath(*in.seconds, in.start, in.start, in.stops, whole);
    Days plan{in, splitTour(in, tour)};
    {
        std::vector<int> back(tour.rbegin(), tour.rend());
        Days other{in, splitTour(in, back)};
        // The reversed cut wins on less driving, or on fewer days at equal driving.
        if (other.driving() < plan.driving() - eps ||
            (other.driving() <= plan.driving() + eps && other.days.size() < plan.days.size()))
            plan.days = other.days;
    }
    TspOptions small = in.options;
    // Each reorder of a day gets a twentieth of the budget, at least 1 ms.
    small.timeMs = std::max(1, in.options.timeMs / 20);
    // The deadline counts from the start of planDays, so the whole-route solves have already used
    // part of it.
    const auto deadline = started + std::chrono::milliseconds(in.options.timeMs);
    for (int round = 0; round < 50 && clock::now() < deadline; ++round) {
        const bool moved = plan.relocate();
        const bool swapped = plan.swap();
        if (!moved && !swapped)
            break;
        plan.reorder(small);
    }
    // This reorder also runs when no round got as far as reordering, so the days cut from the tour
    // are reordered at least once.
    plan.reorder(small);
    return plan.days;
}

} // namespace route
