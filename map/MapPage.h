#pragma once

#include "map/ScriptText.h"

#include <QList>
#include <QString>
#include <limits>

namespace webmap
{

// A marker at a stored position, as putMarkers() takes it.
struct StoredMarker {
    QString n;           // latitude text
    QString e;           // longitude text
    QString markerCode;  // "0" to "4"
    QString description; // info window HTML
    // Found only with a shorter address form: drawn as a lighter pin.
    bool approximate = false;
    // The marker as the page's list takes it (storedMarkerText), when it was
    // built beforehand; built from the fields above when empty.
    MarkerText text;
};

// The answer to one geocodeRequest().
struct GeocodeAnswer {
    enum Status {
        Found,      // latitude and longitude as plain decimal texts
        NotFound,   // the geocoder knows no such place
        Failed,     // the geocoder answered with an error (HTTP status, bad body)
        Unreachable // no answer at all: connection refused, no such host
    };
    int id = 0;
    Status status = Failed;
    QString latitude;
    QString longitude;
};

// One of the geocoder's candidates for a text (candidatesRequest()): a
// position on the globe and the place's full name as the geocoder gives it.
struct GeocodeCandidate {
    double latitude = 0;
    double longitude = 0;
    QString name;
};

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

    // Markers at stored positions, many at once: one call in the page for the
    // lot, the same markers as one putMarker() each. Their info windows'
    // texts may follow later (sendMarkerInfos): placing comes first.
    virtual void putMarkers(const QList<StoredMarker> &markers) = 0;
    // Sends the info windows' texts of the markers put so far that the page
    // does not have yet (a call that opens or reads them sends them first).
    virtual void sendMarkerInfos() {}
    // The same once the program is idle again (after a run: nothing waits).
    virtual void sendMarkerInfosWhenIdle() {}
    // The requests a run keeps in flight at once (GeocodeParallel): the page
    // makes room for them beyond what one browser page sends at once.
    virtual void setGeocodeParallel(int n) { Q_UNUSED(n); }
    // How many requests may be out at once now: more would wait in the
    // browser engine's own queue, their time-outs running.
    virtual int geocodeSlots() const { return std::numeric_limits<int>::max(); }
    // Starts asking the geocoder for `address` (an address form as sent, in
    // double quotes) at once and returns; the answer is collected under `id`
    // (takeGeocodeAnswers). Nothing is put on the map.
    virtual void startGeocode(int id, const QString &address) = 0;
    // Gives a request up: it is aborted in the page and never answered.
    virtual void cancelGeocode(int id) = 0;
    // The answers that have come in since the last call, in arrival order.
    virtual QList<GeocodeAnswer> takeGeocodeAnswers() = 0;
};

} // namespace webmap
