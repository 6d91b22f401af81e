#pragma once

#include <QString>

namespace webmap
{

// Map service settings from the optional section [Mapa] of settings.ini.
// The program reads them and never writes them.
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
    int geocodeWaitMs = 2000;

    // Reads [Mapa] of the file; absent keys (or file) keep the defaults.
    static MapSettings load(const QString &iniPath);
};

} // namespace webmap
