#pragma once

#include <QJsonObject>
#include <QString>

namespace webmap
{

// Map service settings (the optional section [Mapa] of settings.ini, read by
// the program's settings reader and never written).
struct MapSettings {
    QString tileUrl = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QString tileAttribution = QStringLiteral(
        "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a>");
    QString geocoderUrl = QStringLiteral("https://nominatim.openstreetmap.org/search");
    QString trafficTileUrl;
    QString bicycleTileUrl;
    // Tiles of the satellite and hybrid types of the generated pages; empty:
    // those types show the map tiles.
    QString satelliteTileUrl;
    // Loader address and key of the generated pages' map script; empty: the
    // script written beside the page, and CompatScript::defaultKey().
    QString apiV2Url;
    QString apiV2Key;
    // The plot run's geocoding: the time-out of one attempt, the least time
    // between the starts of two requests, the requests in flight at once.
    // The defaults keep the public service's rules.
    int geocodeWaitMs = 2000;
    int geocodeIntervalMs = 1000;
    int geocodeParallel = 1;
    // An address form the geocoder did not know is not asked again for this
    // many days (0: not remembered).
    int retryNotFoundDays = 30;
    // The answers remembered; empty: geocode-cache.sqlite in the user's
    // application-data folder.
    QString geocodeCacheFile;
    // The sales areas; empty: territories.geojson in the user's
    // application-data folder.
    QString territoriesFile;
    // A geocoded position found for an address the partner no longer has is
    // geocoded afresh by the next run (RegeocodeChanged=1), or only listed.
    bool regeocodeChanged = true;
    // A position farther than this from the geocoder's postal code and town
    // is listed for review (FarFromTownKm).
    int farFromTownKm = 25;

    // The values the page reads (its global mapSettings).
    QJsonObject pageSettings() const;
};

} // namespace webmap
