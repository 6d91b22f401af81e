#pragma once

#include <QChar>
#include <QString>

namespace webmap
{

// The script calls and marker texts of the map page, built with the escaping
// of text/Escape.h.

// codeAddress2('address',"description","markerCode","color")
QString codeAddress2Call(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color);
// codeAddress3('address',"description","N","E","markerCode","color")
QString codeAddress3Call(const QString &address, const QString &description, const QString &n,
                         const QString &e, const QString &markerCode, const QString &color);

// geocodeRequest(id,'address'): the plot run's request (requests.js), on
// the map page or the geocoding lane; geocodeCancel(id) gives it up.
QString geocodeRequestCall(int id, const QString &address);
QString geocodeCancelCall(int id);

// One marker of a putMarkers() call, in two parts. `head` is JSON text the
// way it stands inside a single-quoted script string: N,E,markerCode,length,
// the coordinates as numbers where they are written as JSON writes numbers
// (as texts otherwise), a one-digit marker code as a number, and the length
// of the description. `info` is the description as it stands inside a
// single-quoted script string. A list goes to the page as
// putMarkers(JSON.parse('[head,head,...]'),LIST,[approximate ones]), its
// descriptions, one after another, later as setMarkerInfos(LIST,'infoinfo...'):
// the page cuts them out of the one text by their lengths, which it does
// several times faster than reading them as JSON or script.
struct MarkerText {
    QString head;
    QString info;
};
MarkerText storedMarkerText(const QString &n, const QString &e, const QString &markerCode,
                            const QString &description);

} // namespace webmap
