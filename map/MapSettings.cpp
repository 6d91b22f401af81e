#include "map/MapSettings.h"

namespace webmap
{

QJsonObject MapSettings::pageSettings() const
{
    return QJsonObject{
        {QStringLiteral("tileUrl"), tileUrl},
        {QStringLiteral("tileAttribution"), tileAttribution},
        {QStringLiteral("geocoderUrl"), geocoderUrl},
        {QStringLiteral("trafficTileUrl"), trafficTileUrl},
        {QStringLiteral("bicycleTileUrl"), bicycleTileUrl},
    };
}

} // namespace webmap
