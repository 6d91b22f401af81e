#pragma once

#include "route/TspSolver.h"

#include <vector>

namespace route
{

struct DaySplitInput {
    const CostMatrix *seconds = nullptr;
    int start = 0;
    // The end of the last day; == start: every day is a round trip.
    int end = 0;
    std::vector<int> stops;
    // Visit time per node (indexed by node number).
    std::vector<double> visitSec;
    double daySec = 8 * 3600;
    // Time spent on the first day before leaving (the first stop's visit
    // when it is the start).
    double firstDayExtraSec = 0;
    TspOptions options;
};

// The stops shared among days, each day a trip from the start back to it (the
// last one to the end), each within daySec when it can be, with the least
// driving time in all, each day's stops in visit order. One stop that does
// not fit a day alone makes a day of its own. A giant tour cut optimally into
// days (dynamic programming over the cuts), then stops moved and swapped
// between days while that shortens the total, each day's order made anew.
std::vector<std::vector<int>> planDays(const DaySplitInput &in);

// Driving plus visits of one day.
double dayDuration(const DaySplitInput &in, const std::vector<int> &order, bool firstDay,
                   bool lastDay);

} // namespace route
