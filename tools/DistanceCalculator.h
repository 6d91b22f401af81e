#pragma once

#include <QChar>
#include <QString>

namespace tools
{

// Flat-earth distance in kilometres between two points in decimal degrees:
// the longitude difference is scaled by the cosine of the first point's
// latitude only, and longitudes are not wrapped at 180 degrees. No state.
double MapDistanceKm(double lat1, double lng1, double lat2, double lng2);

// A number typed by the user, read the way the original platform reads it:
// blanks before and after, an optional sign, digits with at most one
// `decimalSeparator`, an optional exponent ("E"/"e", optional sign, digits);
// nothing else. Throws ToolError "'TEXT' is not a valid floating point value".
double textToFloat(const QString &text, QChar decimalSeparator);

// The general number format: at most 15 significant digits without trailing
// zeros, `decimalSeparator`, no thousands separator; exponent notation ("1E-6",
// "1.5E20") only below 0.00001 (other than 0) or from 1E15 on.
QString floatToText(double value, QChar decimalSeparator);

// The distance calculator's button: the four texts (latitude and longitude of
// point 1, then of point 2) are read in this order, so the first bad one is
// the one reported (ToolError); returns the distance as floatToText gives it.
QString distanceText(const QString &lat1, const QString &lng1, const QString &lat2,
                     const QString &lng2, QChar decimalSeparator);

} // namespace tools
