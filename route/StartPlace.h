#pragma once

#include "route/RoutePlan.h"

namespace route
{

struct StartPlace {
    bool ok = false;
    GeoPoint at;
    QString label;
    // Why there is no start (Polish), when !ok.
    QString error;
};

// The place [Trasy] Start names: "lat,lon" as it is; an address from the
// geocoding cache when it was found before, else asked of the geocoder (the
// Nominatim search at `geocoderUrl`) once and remembered in the cache, so
// later plans ask nothing. Blocking (at most timeoutMs): a worker thread or a
// batch run.
StartPlace resolveStart(const QString &text, const QString &geocoderUrl, const QString &cachePath,
                        int timeoutMs = 10000);

} // namespace route
