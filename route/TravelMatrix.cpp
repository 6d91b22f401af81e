/*
 * Gives the straight-line fallback for travel costs: haversine distances, stretched by a detour
 * factor and turned into time at a fixed speed.
 */
#include "route/TravelMatrix.h"

#include <algorithm>
#include <cmath>

namespace route
{

double greatCircleKm(const GeoPoint &a, const GeoPoint &b)
{
    const double rad = std::acos(-1.0) / 180.0;
    const double s = std::sin((b.lat - a.lat) * rad / 2);
    const double t = std::sin((b.lon - a.lon) * rad / 2);
    const double h = s * s + std::cos(a.lat * rad) * std::cos(b.lat * rad) * t * t;
    // min keeps rounding from pushing the asin argument past 1.
    return 2 * earthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

TravelMatrix greatCircleMatrix(const QList<GeoPoint> &points, double detourFactor, double speedKmh)
{
    const int n = int(points.size());
    TravelMatrix m;
    m.seconds = CostMatrix(n);
    m.metres = CostMatrix(n);
    // For example, 50 km/h gives 0.072 s per metre, so 1000 m takes 72 s. Each pair is computed
    // once and written both ways.
    const double secondsPerMetre = 3.6 / speedKmh;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double metres = greatCircleKm(points[i], points[j]) * detourFactor * 1000.0;
            m.metres.set(i, j, metres);
            m.metres.set(j, i, metres);
            m.seconds.set(i, j, metres * secondsPerMetre);
            m.seconds.set(j, i, metres * secondsPerMetre);
        }
    return m;
}

} // namespace route
