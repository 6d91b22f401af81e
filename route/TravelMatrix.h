#pragma once

#include "route/RoutePlan.h"

#include <QList>

namespace route
{

// The mean Earth radius (IUGG), in kilometres, as the radius list uses it.
constexpr double earthRadiusKm = 6371.0088;

// Great-circle distance (haversine) in kilometres.
double greatCircleKm(const GeoPoint &a, const GeoPoint &b);

// Great-circle distances times the detour factor, driven at the speed.
TravelMatrix greatCircleMatrix(const QList<GeoPoint> &points, double detourFactor, double speedKmh);

} // namespace route
