#include "map/PageChannel.h"

#include <cmath>

namespace webmap
{

bool PageBridge::validPosition(double lat, double lng)
{
    return std::isfinite(lat) && std::isfinite(lng) && lat >= -90 && lat <= 90 && lng >= -180 &&
           lng <= 180;
}

void PageBridge::pointPicked(double lat, double lng)
{
    if (validPosition(lat, lng))
        emit pointPickedOnMap(lat, lng);
}

void PageBridge::markerDragged(int index, double lat, double lng)
{
    if (index >= 0 && validPosition(lat, lng))
        emit markerMoved(index, lat, lng);
}

void PageBridge::mapContextMenu(double lat, double lng)
{
    if (validPosition(lat, lng))
        emit contextMenuOnMap(lat, lng);
}

} // namespace webmap
