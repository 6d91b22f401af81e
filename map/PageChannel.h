#pragma once

#include "areas/Territory.h"
#include "map/MapPage.h"

#include <QList>
#include <QObject>
#include <QVariantList>

namespace webmap
{

// The page's way to the program: one object, published to the page as
// "bridge" over the web channel. The page calls its methods; the program
// listens to its signals. Values from the page are checked here, so a
// listener only ever sees a position on the globe.
class PageBridge : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    Q_INVOKABLE void pointPicked(double lat, double lng);
    Q_INVOKABLE void markerDragged(int index, double lat, double lng);
    // The answer to the page's geocodeRequest(id, ...): status "found" (with
    // the position as plain decimal texts), "notfound", "failed" or
    // "unreachable".
    Q_INVOKABLE void geocodeAnswered(int id, const QString &status, const QString &lat,
                                     const QString &lng);
    // The answer to the page's candidatesRequest(id, ...): the status as for
    // geocodeAnswered, the places as JSON text ([{lat, lng, name}, ...]).
    Q_INVOKABLE void candidatesAnswered(int id, const QString &status, const QString &places);
    Q_INVOKABLE void mapContextMenu(double lat, double lng);
    Q_INVOKABLE void markerContextMenu(int index);
    // The pins inside a shape drawn on the map (none when cancelled by Esc).
    Q_INVOKABLE void selectionEnded(const QVariantList &indices, bool cancelled);
    // The view's bounds once it has settled after a move (the page waits a
    // moment after the last one).
    Q_INVOKABLE void viewChanged(double south, double west, double north, double east);
    // The sales areas' drawing: a geometry as GeoJSON text (Polygon or
    // MultiPolygon), an area by its id.
    Q_INVOKABLE void territoryDrawn(const QString &geometry);
    Q_INVOKABLE void territoryEdited(const QString &id, const QString &geometry);
    Q_INVOKABLE void territoryRemoved(const QString &id);
    Q_INVOKABLE void territoryClicked(const QString &id);

    static bool validPosition(double lat, double lng);

  signals:
    // A click on the map while point picking is on.
    void pointPickedOnMap(double lat, double lng);
    // The index-th marker put was dragged to a new position.
    void markerMoved(int index, double lat, double lng);
    // A geocoding answer; `status` is a GeocodeAnswer::Status. A found
    // answer always carries a position on the globe (else it is Failed).
    void geocodeAnswer(int id, int status, const QString &lat, const QString &lng);
    // The geocoder's candidates; `status` is a GeocodeAnswer::Status. Found
    // carries one to five candidates on the globe (else it is Failed); the
    // others none.
    void candidatesAnswer(int id, int status, const QList<webmap::GeocodeCandidate> &candidates);
    // A right click on the map (not on a pin) at this position.
    void contextMenuOnMap(double lat, double lng);
    // A right click on the index-th marker put.
    void contextMenuOnMarker(int index);
    // The marker indices inside a drawn shape; cancelled: Esc, none.
    void shapeSelected(const QList<int> &indices, bool cancelled);
    // The view now shows this part of the globe (south <= north; west may be
    // greater than east across the date line).
    void viewMoved(double south, double west, double north, double east);
    // An area was drawn (not yet one of the program's: it has no id), an
    // area's shape was changed (vertices, moved), an area was removed, an
    // area was clicked. Shapes that are no usable polygons never come.
    void territoryDrawnOnMap(const areas::Shape &shape);
    void territoryEditedOnMap(const QString &id, const areas::Shape &shape);
    void territoryRemovedOnMap(const QString &id);
    void territoryClickedOnMap(const QString &id);
};

} // namespace webmap
