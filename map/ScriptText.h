#pragma once

#include <QChar>
#include <QString>

namespace webmap
{

// The one way partner data enters a script: a JavaScript string literal in the
// given quote character (' or "), quotes included. Backslash, that quote
// character, CR, LF, U+2028, U+2029 and "</" (so "</script>" cannot end a
// script element) are escaped; every other character stays as it is, so an
// ordinary text comes out between the two quotes unchanged.
QString jsLiteral(const QString &text, QChar quote);

// codeAddress2('address',"description","markerCode","color")
QString codeAddress2Call(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color);
// codeAddress3('address',"description","N","E","markerCode","color")
QString codeAddress3Call(const QString &address, const QString &description, const QString &n,
                         const QString &e, const QString &markerCode, const QString &color);

// One marker of a putMarkers() list as JSON text the way it stands inside a
// single-quoted script string: N,E,"markerCode","description", the
// coordinates as numbers when they are written as JSON writes numbers (as
// texts otherwise). The list goes to the page flat, four values a marker, as
// putMarkers(JSON.parse('[marker,marker,...]'),[approximate ones]), which
// the page reads several times faster than the same list written as script.
QString storedMarkerText(const QString &n, const QString &e, const QString &markerCode,
                         const QString &description);

} // namespace webmap
