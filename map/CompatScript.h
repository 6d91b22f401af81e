#pragma once

#include "map/MapSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace webmap
{

// Writes what the generated version-2 map pages (the address lookup page and
// the static map page) load, into the folder where such a page is written:
//
//   FOLDER/mapapi2.js     one script: Leaflet's style sheet (its pictures
//                         inlined) and code, the settings object
//                         zorvikApiSettings (tiles, geocoder, picture folder),
//                         then the map page's geocoder request
//                         (georequest.js) and our version-2 calls over
//                         Leaflet (gmap2.js)
//   FOLDER/mapfiles/...   the pin pictures the pages name: mm_20_red.png,
//                         mm_20_orange.png, mm_20_blue.png, mm_20_shadow.png and
//                         kml/pal3/icon52.png
//
// The page loads the script from the address write() returns and takes its pin
// addresses from iconUrl(), so it works from the file alone, with no network
// but the tiles and the geocoder. The script also draws any pin address whose
// path ends in one of those picture names from the folder, so a page that
// keeps a service's picture address still finds its pins.
//
// Qt Core only; the texts come from the program's resources.
class CompatScript
{
  public:
    explicit CompatScript(const MapSettings &settings);

    static QString scriptFileName();   // "mapapi2.js"
    static QString iconFolderName();   // "mapfiles"
    static QStringList pictureNames(); // relative to the icon folder
    static QString defaultKey();       // key when ApiV2Key is not set

    // Writes the script and the pictures into folder (created if needed) and
    // returns the loader address; on failure an empty text and, when error is
    // given, the reason.
    QString write(const QString &folder, QString *error = nullptr) const;

    // The address for the page's script element: the written script's file
    // URL, or ApiV2Url when set, with the query "file=api&v=2&key=KEY" (KEY
    // from ApiV2Key, else defaultKey()). In an XHTML page the two ampersands
    // are written as "&amp;".
    QString loaderUrl(const QString &folder) const;

    // The file URL of a picture written beside the page, name as in
    // pictureNames(), e.g. iconUrl(folder, "kml/pal3/icon52.png").
    static QString iconUrl(const QString &folder, const QString &name);

    // The script text write() puts into the folder (UTF-8 with a byte order
    // mark, so that a page declaring another character set reads it right);
    // empty if the program lacks one of its parts.
    QByteArray scriptText(const QString &folder) const;

  private:
    MapSettings m_settings;
};

} // namespace webmap
