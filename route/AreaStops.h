#pragma once

#include "route/RoutePlan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <vector>

namespace route
{

// A placed partner with the sales area it was counted in (-1: outside every
// area) and its kind as the markers code it (customer, competitor, both).
struct AreaPartner {
    RouteStop stop;
    int area = -1;
    int kind = 0;
};

// "Dodaj do trasy" on a sales area: the partners of the last count with
// their areas, the area asked for and the kinds the map shows.
struct AreaRequest {
    QString areaName;
    int area = -1;
    std::array<bool, 3> kindsShown{true, true, true};
    QList<AreaPartner> partners;
};

// What goes into the plan and why the rest does not.
struct AreaStops {
    QList<RouteStop> stops; // to add, in the order of the partners given
    int inArea = 0;         // partners of the area of the kinds shown (each code once)
    int alreadyInPlan = 0;
    int overLimit = 0; // left out: the plan would go beyond its number of stops
};

// The partners of the request's area (each belongs to one area only: the
// count's priority rule decided it) of the kinds shown, without those already
// in the plan (by code) and without a code given twice; at most `room` of
// them, the rest counted as over the limit.
AreaStops areaStops(const AreaRequest &request, const QSet<QString> &inPlan, int room);

// What the user is told afterwards (Polish); `added` is how many the plan
// took in the end.
QString areaStopsSummary(const QString &areaName, const AreaStops &picked, int added,
                         int stopLimit);

} // namespace route
