#pragma once

#include "map/MapTools.h"

#include <QList>
#include <functional>

namespace webmap
{

// The mean Earth radius (IUGG), in kilometres.
constexpr double earthRadiusKm = 6371.0088;

// Great-circle distance in kilometres between two points in decimal degrees
// (haversine on a sphere of earthRadiusKm).
double greatCircleKm(double lat1, double lng1, double lat2, double lng2);

struct NearbyPartner {
    MapPartner partner;
    double km = 0;
};

// The placed partners within `km` of the point, nearest first (equal
// distances by code); `include` may leave some out (hidden kinds).
QList<NearbyPartner> partnersWithin(const QList<MapPartner> &partners, double lat, double lng,
                                    double km,
                                    const std::function<bool(const MapPartner &)> &include = {});

} // namespace webmap
