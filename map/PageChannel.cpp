/*
 * Receives the map page's calls on the bridge, checks their values and passes on only the usable
 * ones as signals. Positions must lie on the globe and indices must not be negative. Calls that
 * fail a check are dropped without a signal. The exceptions are geocoding answers, which turn into
 * a Failed status, and selection ends, which always emit. GeoJSON geometry text is turned into an
 * areas::Shape before it is passed on.
 */
#include "map/PageChannel.h"

#include "map/MapPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>
#include <cmath>

namespace webmap
{

namespace
{
// Parses GeoJSON text into a shape. It gives false when the text is not a JSON object or
// areas::shapeFromGeometry rejects it; the rejection message is discarded.
bool shapeOf(const QString &geometry, areas::Shape *shape)
{
    QString ignored;
    const QJsonDocument doc = QJsonDocument::fromJson(geometry.toUtf8());
    return doc.isObject() && areas::shapeFromGeometry(doc.object(), shape, &ignored);
}
} // namespace

bool PageBridge::validPosition(double lat, double lng)
{
    // The bounds are inclusive: the poles and ±180 pass.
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

void PageBridge::geocodeAnswered(int id, const QString &status, const QString &lat,
                                 const QString &lng)
{
    // Any status but the three named below stays Failed, "failed" included; a "found" answer whose
    // texts are not numbers or lie off the globe is Failed too.
    GeocodeAnswer::Status s = GeocodeAnswer::Failed;
    if (status == QLatin1String("found")) {
        bool okLat = false, okLng = false;
        const double la = lat.toDouble(&okLat), lo = lng.toDouble(&okLng);
        if (okLat && okLng && validPosition(la, lo))
            s = GeocodeAnswer::Found;
    } else if (status == QLatin1String("notfound")) {
        s = GeocodeAnswer::NotFound;
    } else if (status == QLatin1String("unreachable")) {
        s = GeocodeAnswer::Unreachable;
    }
    // Only Found passes the position on, as the page's own texts; every other status sends empty
    // texts.
    if (s == GeocodeAnswer::Found)
        emit geocodeAnswer(id, int(s), lat, lng);
    else
        emit geocodeAnswer(id, int(s), QString(), QString());
}

void PageBridge::candidatesAnswered(int id, const QString &status, const QString &places)
{
    GeocodeAnswer::Status s = GeocodeAnswer::Failed;
    QList<GeocodeCandidate> list;
    if (status == QLatin1String("found")) {
        const QJsonDocument doc = QJsonDocument::fromJson(places.toUtf8());
        // A text that is not a JSON array yields no entries. Entries without numeric lat and lng,
        // or off the globe, are skipped. At most the first five usable ones are kept, their names
        // with whitespace simplified.
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject o = v.toObject();
            const QJsonValue lat = o.value(QLatin1String("lat"));
            const QJsonValue lng = o.value(QLatin1String("lng"));
            if (!lat.isDouble() || !lng.isDouble() ||
                !validPosition(lat.toDouble(), lng.toDouble()))
                continue;
            list.append({lat.toDouble(), lng.toDouble(),
                         o.value(QLatin1String("name")).toString().simplified()});
            if (list.size() == 5)
                break;
        }
        // A "found" answer with no usable place is reported as Failed.
        if (!list.isEmpty())
            s = GeocodeAnswer::Found;
    } else if (status == QLatin1String("notfound")) {
        s = GeocodeAnswer::NotFound;
    } else if (status == QLatin1String("unreachable")) {
        s = GeocodeAnswer::Unreachable;
    }
    if (s != GeocodeAnswer::Found)
        list.clear();
    emit candidatesAnswer(id, int(s), list);
}

void PageBridge::mapContextMenu(double lat, double lng)
{
    if (validPosition(lat, lng))
        emit contextMenuOnMap(lat, lng);
}

void PageBridge::selectionEnded(const QVariantList &indices, bool cancelled)
{
    QList<int> list;
    // Entries that are not integers, or are negative, are dropped, and a repeated index is kept
    // once in first-seen order; e.g. [3, 1, 3, -2] gives [3, 1].
    for (const QVariant &v : indices) {
        bool ok = false;
        const int index = v.toInt(&ok);
        if (ok && index >= 0 && !list.contains(index))
            list.append(index);
    }
    // When cancelled, the list is sent empty whatever the page reported.
    emit shapeSelected(cancelled ? QList<int>() : list, cancelled);
}

void PageBridge::markerContextMenu(int index)
{
    if (index >= 0)
        emit contextMenuOnMarker(index);
}

void PageBridge::viewChanged(double south, double west, double north, double east)
{
    // A view wider than the world reports longitudes beyond ±180.
    if (!std::isfinite(south) || !std::isfinite(west) || !std::isfinite(north) ||
        !std::isfinite(east))
        return;
    // A view spanning 360° or more becomes the whole range -180..180 rather than being folded onto
    // a narrow band by the wrap below.
    if (east - west >= 360) {
        west = -180;
        east = 180;
    }
    // std::remainder brings a longitude into -180..180; e.g. a view from 170 to 190 becomes west
    // 170, east -170, so west > east across the date line.
    const auto wrap = [](double lng) { return std::remainder(lng, 360.0); };
    west = qBound(-180.0, west == -180 ? west : wrap(west), 180.0);
    east = qBound(-180.0, east == 180 ? east : wrap(east), 180.0);
    south = qBound(-90.0, south, 90.0);
    north = qBound(-90.0, north, 90.0);
    // A view with south above north is dropped.
    if (south <= north)
        emit viewMoved(south, west, north, east);
}

void PageBridge::territoryDrawn(const QString &geometry)
{
    areas::Shape shape;
    // A geometry that is no usable shape sends no signal.
    if (shapeOf(geometry, &shape))
        emit territoryDrawnOnMap(shape);
}

void PageBridge::territoryEdited(const QString &id, const QString &geometry)
{
    areas::Shape shape;
    // An edit without an area id is dropped, as is one whose geometry does not parse.
    if (!id.isEmpty() && shapeOf(geometry, &shape))
        emit territoryEditedOnMap(id, shape);
}

void PageBridge::territoryRemoved(const QString &id)
{
    if (!id.isEmpty())
        emit territoryRemovedOnMap(id);
}

void PageBridge::territoryClicked(const QString &id)
{
    if (!id.isEmpty())
        emit territoryClickedOnMap(id);
}

} // namespace webmap
