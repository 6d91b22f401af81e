#pragma once

#include <QString>

namespace webmap
{

// What a plot run asks of the interactive map page, in the page's own terms.
// The program's page (WebMapPage) sends each of these as the page's script
// call; tests put a stand-in in its place.
class MapPage
{
  public:
    virtual ~MapPage() = default;

    // Makes sure the browser shows the interactive page, loading it afresh
    // when another page is shown or the page's process has ended.
    virtual void ensureMapPage() = 0;
    // ClearMarkers()
    virtual void clearMarkers() = 0;
    // codeAddress3(...): a marker at a stored position.
    virtual void putMarker(const QString &address, const QString &description, const QString &n,
                           const QString &e, const QString &markerCode, const QString &color) = 0;
    // Empties the result field, then codeAddress2(...): asks the geocoder for
    // the address; the answer lands in the result field.
    virtual void geocode(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color) = 0;
    // The result field's value; the request is closed, so an answer that
    // comes later changes nothing.
    virtual QString takeResult() = 0;
    // Puts every marker given so far on the map; returns how many are on it.
    virtual int placeQueuedMarkers() = 0;
    // Waits until every call given so far has run in the page.
    virtual void flush() = 0;
    // At the end of a run: fits the view to the placed pins, unless the user
    // has moved the map since the markers were cleared.
    virtual void fitToMarkers() = 0;
    // After one partner has been placed: centres the map on it and opens its
    // info window. False when no partner pin is on the map.
    virtual bool showPartner() = 0;
};

} // namespace webmap
