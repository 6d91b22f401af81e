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
    int geocodeWaitMs = 2000;

    // Reads [Mapa] of the file; absent keys (or file) keep the defaults.
    static MapSettings load(const QString &iniPath);
};

} // namespace webmap
