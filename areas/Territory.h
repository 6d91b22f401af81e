#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Sales territories: areas on the map that belong to people. An area file is
// GeoJSON (RFC 7946): a FeatureCollection whose Features are Polygons or
// MultiPolygons with the properties "nazwa", "osoba", "kolor" ("#rrggbb") and
// "priorytet" (a number, higher wins; missing: 0). Holes and areas of several
// parts are allowed.
namespace areas
{

// A position as GeoJSON writes it: longitude first.
struct LngLat {
    double lng = 0;
    double lat = 0;
    bool operator==(const LngLat &o) const { return lng == o.lng && lat == o.lat; }
};

// A ring of positions, not closed (the first position is not repeated).
using Ring = QList<LngLat>;
// One part: its outer ring, then its holes.
using Part = QList<Ring>;
// Every part of an area.
using Shape = QList<Part>;

struct Territory {
    // Stays with the area while it is drawn, edited and saved: the page's
    // edits name the area by it. Written as the Feature's "id".
    QString id;
    QString name;
    QString person;
    QString color; // "#rrggbb"
    double priority = 0;
    Shape shape;
    // Properties the program does not know, kept as they were when the file
    // is written back (a team's file may carry more).
    QJsonObject otherProperties;
};

// The colour of an area that has none: the next one of a few that are told
// apart on the map.
QString defaultColor(int index);
// True for "#rrggbb" (either letter case).
bool isColor(const QString &text);
// A fresh id for a new area.
QString newTerritoryId();

// The areas as GeoJSON (a FeatureCollection); read back by readTerritories.
QByteArray territoriesJson(const QList<Territory> &territories);
// One area's geometry as a GeoJSON geometry object (Polygon for one part,
// MultiPolygon otherwise), for the page.
QJsonObject geometryJson(const Shape &shape);
// The GeoJSON object of one area (a Feature).
QJsonObject featureJson(const Territory &territory);

// Reads an area file. A file that is no GeoJSON, or any Feature whose
// geometry is no Polygon or MultiPolygon, whose rings are broken (fewer than
// three distinct positions, a position out of range) or whose properties
// have the wrong type, makes the whole file invalid: false, and `error` says
// in Polish which file and what is wrong. `fileName` is only for the message.
bool readTerritories(const QByteArray &json, const QString &fileName, QList<Territory> *out,
                     QString *error);

// One Feature read as an area (the page sends its drawings this way). False
// with `error` when it is not a usable Polygon or MultiPolygon.
bool territoryFromFeature(const QJsonObject &feature, Territory *out, QString *error);
// A geometry object (Polygon or MultiPolygon) read as a shape.
bool shapeFromGeometry(const QJsonObject &geometry, Shape *out, QString *error);

// Importing areas from any GeoJSON file (postal-code areas, districts): the
// property names its Features have, most common first, for the user to
// choose the one that names the areas.
QStringList importPropertyNames(const QByteArray &json);

struct ImportResult {
    QList<Territory> territories;
    int skipped = 0; // Features that are no (usable) Polygon or MultiPolygon
};

// Every Polygon and MultiPolygon Feature of `json` as an area named by its
// property `nameProperty` (a number is written as text; a missing one gives
// "Obszar N"), with no person, a colour of its own (after `firstColor`
// others) and priority 0. Features of other geometries, and broken ones,
// are skipped and counted. False with `error` when the file is no GeoJSON
// or holds no area at all.
bool importTerritories(const QByteArray &json, const QString &fileName, const QString &nameProperty,
                       int firstColor, ImportResult *out, QString *error);

} // namespace areas
