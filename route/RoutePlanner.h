#pragma once

#include "route/RoutePlan.h"

#include <atomic>
#include <functional>

namespace route
{

// Plans the request: the travel matrix (from the routing service when one is
// set, else great-circle; a service that fails leaves a notice and the
// great-circle estimate), the stops shared among days and ordered, the times,
// and the road line of each day when the service gave the matrix. Blocking:
// call it on a worker thread or in a batch run. `progress` receives Polish
// texts of the steps. When `cancel` turns true the planning ends early and
// what it returns is incomplete (the caller drops it).
RoutePlan planRoute(const RouteRequest &request,
                    const std::function<void(const QString &)> &progress = {},
                    const std::atomic_bool *cancel = nullptr);

// The times, kilometres and totals of a plan whose days and order are set
// (after planning, or after a stop was moved by hand), from its matrix.
void timePlan(RoutePlan &plan);

// "lat,lon" (decimal degrees, a dot or a comma as the decimal mark when the
// separator is ", " or ";"); false when the text is no such point.
bool parseLatLon(const QString &text, GeoPoint *point);

} // namespace route
