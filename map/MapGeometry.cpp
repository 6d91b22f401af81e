/*
 * Measures great-circle distances with the haversine formula and uses them to pick, from a partner
 * list, those within a radius of a point, nearest first.
 */
#include "map/MapGeometry.h"

#include <algorithm>
#include <cmath>

namespace webmap
{

namespace
{
// Not M_PI: the Windows C library defines it only on request.
constexpr double pi = 3.14159265358979323846;
} // namespace

double greatCircleKm(double lat1, double lng1, double lat2, double lng2)
{
    constexpr double rad = pi / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLng = (lng2 - lng1) * rad;
    const double s = std::sin(dLat / 2);
    const double t = std::sin(dLng / 2);
    // h is the haversine term. For two points one degree of latitude apart, dLat is 0.017453 rad,
    // s is 0.0087265 and h is 7.6e-5, which gives 2 × 6371.0088 × asin(0.0087265), about 111.19
    // km.
    const double h = s * s + std::cos(lat1 * rad) * std::cos(lat2 * rad) * t * t;
    // Rounding can take h a hair past 1 for antipodes.
    return 2 * earthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

QList<NearbyPartner> partnersWithin(const QList<MapPartner> &partners, double lat, double lng,
                                    double km,
                                    const std::function<bool(const MapPartner &)> &include)
{
    QList<NearbyPartner> found;
    for (const MapPartner &p : partners) {
        // Partners with a negative markerIndex are not on the map and are skipped. An empty
        // include function keeps every placed partner.
        if (p.markerIndex < 0 || (include && !include(p)))
            continue;
        const double d = greatCircleKm(lat, lng, p.lat, p.lng);
        if (d <= km)
            found.append({p, d});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const NearbyPartner &a, const NearbyPartner &b) {
                         // Equal distances are ordered by partner code, so the result does not
                         // depend on the list's order.
                         return a.km < b.km || (a.km == b.km && a.partner.code < b.partner.code);
                     });
    return found;
}

} // namespace webmap
