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
    int geocodeWaitMs = 2000;

    // The values the page reads (its global mapSettings).
    QJsonObject pageSettings() const;
};

} // namespace webmap
