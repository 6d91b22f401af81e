/*
 * Converts sales areas to and from GeoJSON. Reading runs featuresOf, territoryFromFeature,
 * shapeFromGeometry, readPart, readRing and readPosition in turn. Each step writes a Polish
 * message into `error` and returns false at the first fault, and readTerritories then adds the
 * file name and the Feature's number to that message. Writing runs the other way, through
 * territoriesJson, featureJson, geometryJson, partJson and ringJson, and reorients and closes
 * every ring on the way out. importTerritories parses with the same readers but skips broken
 * Features instead of failing, and importPropertyNames ranks property keys so the user can pick
 * the naming one.
 */
#include "areas/Territory.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace areas
{

namespace
{

// The keys the program owns: featureJson writes them over otherProperties, and both readers strip
// them from otherProperties, so they never appear twice.
const QString kNazwa = QStringLiteral("nazwa");
const QString kOsoba = QStringLiteral("osoba");
const QString kKolor = QStringLiteral("kolor");
const QString kPriorytet = QStringLiteral("priorytet");

// Twice the signed area of a ring in the plane of its degrees: positive when
// it runs counter-clockwise.
double signedArea(const Ring &ring)
{
    // Shoelace sum; the modulo pairs the last position with the first because rings are held
    // unclosed. Square (0,0),(1,0),(1,1),(0,1): terms 0+1+1+0 = 2, positive, so counter-clockwise.
    // An empty ring never enters the loop and gives 0.
    double sum = 0;
    for (qsizetype i = 0, n = ring.size(); i < n; ++i) {
        const LngLat &a = ring[i];
        const LngLat &b = ring[(i + 1) % n];
        sum += a.lng * b.lat - b.lng * a.lat;
    }
    return sum;
}

// RFC 7946 asks for outer rings counter-clockwise and holes clockwise, and
// for every ring closed.
QJsonArray ringJson(const Ring &ring, bool outer)
{
    // A ring of zero area counts as not counter-clockwise, so as an outer ring it is reversed.
    const bool ccw = signedArea(ring) > 0;
    const bool reverse = outer != ccw;
    QJsonArray positions;
    // Runs n+1 times, so the first position is written again at the end. Reversed, n = 4 visits
    // indices 0, 3, 2, 1, 0, keeping the start and closing the ring. The ring must hold at least
    // one position, since i % n divides by its size; readRing guarantees three.
    for (qsizetype i = 0, n = ring.size(); i <= n; ++i) {
        const LngLat &p = ring[reverse ? (n - i % n) % n : i % n];
        positions.append(QJsonArray{p.lng, p.lat});
    }
    return positions;
}

QJsonArray partJson(const Part &part)
{
    QJsonArray rings;
    // Only the first ring of a part is treated as outer; every later one is oriented as a hole.
    for (qsizetype i = 0; i < part.size(); ++i)
        rings.append(ringJson(part[i], i == 0));
    return rings;
}

bool readPosition(const QJsonValue &value, LngLat *out, QString *error)
{
    const QJsonArray a = value.toArray();
    // A third number such as an altitude is accepted and dropped; only longitude and latitude are
    // kept.
    if (!value.isArray() || a.size() < 2 || !a[0].isDouble() || !a[1].isDouble()) {
        *error = QStringLiteral("punkt nie jest parą liczb [długość, szerokość]");
        return false;
    }
    const double lng = a[0].toDouble();
    const double lat = a[1].toDouble();
    // NaN and infinities fail isfinite, so they are rejected along with positions beyond ±180
    // longitude or ±90 latitude.
    if (!std::isfinite(lng) || !std::isfinite(lat) || lng < -180 || lng > 180 || lat < -90 ||
        lat > 90) {
        *error = QStringLiteral("punkt [%1, %2] leży poza zakresem współrzędnych")
                     .arg(lng, 0, 'g', 12)
                     .arg(lat, 0, 'g', 12);
        return false;
    }
    *out = {lng, lat};
    return true;
}

// `out` is written only on success. Example: [[0,0],[1,0],[1,0],[0,1],[0,0]] loses the repeated
// [1,0], then the closing [0,0], leaving three positions, which is accepted. [[0,0],[1,0],[0,0]]
// ends with two and is refused.
bool readRing(const QJsonValue &value, Ring *out, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("pierścień nie jest listą punktów");
        return false;
    }
    Ring ring;
    const QJsonArray a = value.toArray();
    ring.reserve(a.size());
    for (const QJsonValue &v : a) {
        LngLat p;
        if (!readPosition(v, &p, error))
            return false;
        // A position repeated at once adds no edge.
        if (ring.isEmpty() || !(ring.constLast() == p))
            ring.append(p);
    }
    if (ring.size() > 1 && ring.constFirst() == ring.constLast())
        ring.removeLast();
    if (ring.size() < 3) {
        *error = QStringLiteral("pierścień ma mniej niż trzy różne punkty");
        return false;
    }
    *out = std::move(ring);
    return true;
}

bool readPart(const QJsonValue &value, Part *out, QString *error)
{
    // A Polygon with no rings is refused, and one broken ring refuses the whole part.
    const QJsonArray a = value.toArray();
    if (!value.isArray() || a.isEmpty()) {
        *error = QStringLiteral("wielokąt nie ma pierścieni");
        return false;
    }
    Part part;
    for (const QJsonValue &v : a) {
        Ring ring;
        if (!readRing(v, &ring, error))
            return false;
        part.append(std::move(ring));
    }
    *out = std::move(part);
    return true;
}

// A text property: absent or null gives `fallback`; a number is written as
// text; anything else is an error.
bool textProperty(const QJsonObject &props, const QString &key, const QString &fallback,
                  QString *out, QString *error)
{
    // JSON numbers are all doubles in Qt; 'g' with 15 digits writes 3 as "3" and 0.1 as "0.1".
    // Booleans, arrays and objects are errors.
    const QJsonValue v = props.value(key);
    if (v.isUndefined() || v.isNull())
        *out = fallback;
    else if (v.isString())
        *out = v.toString();
    else if (v.isDouble())
        *out = QString::number(v.toDouble(), 'g', 15);
    else {
        *error = QStringLiteral("właściwość „%1” nie jest tekstem").arg(key);
        return false;
    }
    return true;
}

QString describe(int number, const QString &name)
{
    // Numbers start at 1, as a user counts Features.
    return name.isEmpty() ? QStringLiteral("obiekt nr %1").arg(number)
                          : QStringLiteral("obiekt nr %1 („%2”)").arg(number).arg(name);
}

QString invalidFile(const QString &fileName, const QString &what)
{
    return QStringLiteral("Plik obszarów %1 jest nieprawidłowy: %2.").arg(fileName, what);
}

// The Features of a FeatureCollection, or the one Feature the file is.
bool featuresOf(const QByteArray &json, const QString &fileName, QJsonArray *out, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("Plik obszarów %1 nie jest prawidłowym plikiem GeoJSON: %2 "
                                "(znak %3).")
                     .arg(fileName, parse.errorString())
                     .arg(parse.offset);
        return false;
    }
    // A root that is an array gives an empty object here, so its empty type falls through to the
    // error below. A FeatureCollection without a "features" array fails the same way.
    const QJsonObject root = doc.object();
    const QString type = root.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("FeatureCollection") &&
        root.value(QStringLiteral("features")).isArray()) {
        *out = root.value(QStringLiteral("features")).toArray();
        return true;
    }
    if (type == QLatin1String("Feature")) {
        *out = QJsonArray{root};
        return true;
    }
    *error = invalidFile(fileName, QStringLiteral("to nie jest kolekcja obiektów GeoJSON "
                                                  "(FeatureCollection)"));
    return false;
}

} // namespace

QString defaultColor(int index)
{
    static const char *const palette[] = {"#3388ff", "#e6194b", "#3cb44b", "#f58231", "#911eb4",
                                          "#42d4f4", "#f032e6", "#9a6324", "#469990", "#808000"};
    constexpr int count = int(sizeof palette / sizeof palette[0]);
    // Wraps in both directions: index 12 gives entry 2, and -1 gives ((-1 % 10) + 10) % 10 = 9.
    return QLatin1String(palette[((index % count) + count) % count]);
}

bool isColor(const QString &text)
{
    // Exactly seven characters: "#3388FF" passes, "#38f" does not.
    if (text.size() != 7 || text[0] != QLatin1Char('#'))
        return false;
    return std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QString newTerritoryId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject geometryJson(const Shape &shape)
{
    // An empty shape is written as a MultiPolygon with no parts.
    if (shape.size() == 1)
        return {{QStringLiteral("type"), QStringLiteral("Polygon")},
                {QStringLiteral("coordinates"), partJson(shape.constFirst())}};
    QJsonArray parts;
    for (const Part &part : shape)
        parts.append(partJson(part));
    return {{QStringLiteral("type"), QStringLiteral("MultiPolygon")},
            {QStringLiteral("coordinates"), parts}};
}

QJsonObject featureJson(const Territory &t)
{
    // Unknown properties go in first, so the four own keys written after them win; priority is
    // always written, even 0.
    QJsonObject props = t.otherProperties;
    props.insert(kNazwa, t.name);
    props.insert(kOsoba, t.person);
    props.insert(kKolor, t.color);
    props.insert(kPriorytet, t.priority);
    return {{QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("id"), t.id},
            {QStringLiteral("properties"), props},
            {QStringLiteral("geometry"), geometryJson(t.shape)}};
}

QByteArray territoriesJson(const QList<Territory> &territories)
{
    QJsonArray features;
    for (const Territory &t : territories)
        features.append(featureJson(t));
    const QJsonObject root{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                           {QStringLiteral("features"), features}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool shapeFromGeometry(const QJsonObject &geometry, Shape *out, QString *error)
{
    // Geometry that is missing or not an object gives an empty type and so the message "brak
    // geometrii".
    const QString type = geometry.value(QStringLiteral("type")).toString();
    const QJsonValue coordinates = geometry.value(QStringLiteral("coordinates"));
    Shape shape;
    if (type == QLatin1String("Polygon")) {
        Part part;
        if (!readPart(coordinates, &part, error))
            return false;
        shape.append(std::move(part));
    } else if (type == QLatin1String("MultiPolygon")) {
        const QJsonArray parts = coordinates.toArray();
        if (!coordinates.isArray() || parts.isEmpty()) {
            *error = QStringLiteral("wielokąt złożony nie ma części");
            return false;
        }
        for (const QJsonValue &v : parts) {
            Part part;
            if (!readPart(v, &part, error))
                return false;
            shape.append(std::move(part));
        }
    } else {
        *error = type.isEmpty() ? QStringLiteral("brak geometrii")
                                : QStringLiteral("geometria %1 nie jest wielokątem (Polygon ani "
                                                 "MultiPolygon)")
                                      .arg(type);
        return false;
    }
    *out = std::move(shape);
    return true;
}

// Leaves the name, colour and id empty when the Feature has none; readTerritories fills those
// defaults, and callers that use this directly get none.
bool territoryFromFeature(const QJsonObject &feature, Territory *out, QString *error)
{
    if (feature.value(QStringLiteral("type")).toString() != QLatin1String("Feature")) {
        *error = QStringLiteral("to nie jest obiekt GeoJSON (Feature)");
        return false;
    }
    Territory t;
    const QJsonValue id = feature.value(QStringLiteral("id"));
    if (id.isString())
        t.id = id.toString();
    else if (id.isDouble())
        t.id = QString::number(id.toDouble(), 'g', 17);
    const QJsonValue propsValue = feature.value(QStringLiteral("properties"));
    if (!propsValue.isObject() && !propsValue.isNull() && !propsValue.isUndefined()) {
        *error = QStringLiteral("właściwości nie są obiektem");
        return false;
    }
    QJsonObject props = propsValue.toObject();
    if (!textProperty(props, kNazwa, QString(), &t.name, error) ||
        !textProperty(props, kOsoba, QString(), &t.person, error) ||
        !textProperty(props, kKolor, QString(), &t.color, error))
        return false;
    // An empty colour is allowed here so that a default can be chosen later.
    if (!t.color.isEmpty() && !isColor(t.color)) {
        *error = QStringLiteral("kolor „%1” nie ma postaci #rrggbb").arg(t.color);
        return false;
    }
    const QJsonValue priority = props.value(kPriorytet);
    if (priority.isDouble())
        t.priority = priority.toDouble();
    else if (!priority.isUndefined() && !priority.isNull()) {
        *error = QStringLiteral("priorytet nie jest liczbą");
        return false;
    }
    for (const QString &key : {kNazwa, kOsoba, kKolor, kPriorytet})
        props.remove(key);
    t.otherProperties = props;
    if (!shapeFromGeometry(feature.value(QStringLiteral("geometry")).toObject(), &t.shape, error))
        return false;
    *out = std::move(t);
    return true;
}

// `out` is set only when every Feature reads. Defaults follow the position in the file: an unnamed
// third Feature without a colour becomes "Obszar 3" with defaultColor(2).
bool readTerritories(const QByteArray &json, const QString &fileName, QList<Territory> *out,
                     QString *error)
{
    QJsonArray features;
    if (!featuresOf(json, fileName, &features, error))
        return false;
    QList<Territory> list;
    QSet<QString> ids;
    for (qsizetype i = 0; i < features.size(); ++i) {
        Territory t;
        QString what;
        const QJsonObject feature = features[i].toObject();
        if (!territoryFromFeature(feature, &t, &what)) {
            // The name in the message is read straight from the JSON, so it shows even when the
            // name property itself is broken; a non-text name shows none.
            const QString name =
                feature.value(QStringLiteral("properties")).toObject().value(kNazwa).toString();
            *error =
                invalidFile(fileName, describe(int(i) + 1, name) + QStringLiteral(": ") + what);
            return false;
        }
        if (t.name.isEmpty())
            t.name = QStringLiteral("Obszar %1").arg(i + 1);
        if (t.color.isEmpty())
            t.color = defaultColor(int(i));
        // The page names areas by their ids: they must be there and differ.
        if (t.id.isEmpty() || ids.contains(t.id))
            t.id = newTerritoryId();
        ids.insert(t.id);
        list.append(std::move(t));
    }
    *out = std::move(list);
    return true;
}

QStringList importPropertyNames(const QByteArray &json)
{
    QJsonArray features;
    QString ignored;
    // Any failure to read the file gives an empty list.
    if (!featuresOf(json, QString(), &features, &ignored))
        return {};
    QHash<QString, int> counts;
    QStringList order;
    for (const QJsonValue &f : std::as_const(features)) {
        const QJsonObject props = f.toObject().value(QStringLiteral("properties")).toObject();
        for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
            // Nested values cannot name an area, so they are not offered; nulls still count.
            if (it.value().isObject() || it.value().isArray())
                continue;
            if (!counts.contains(it.key()))
                order.append(it.key());
            // Counts the Features that carry each key.
            ++counts[it.key()];
        }
    }
    // The sort is stable, so keys used equally often keep the order they were first met. "nazwa"
    // in five Features comes before "kod" in three.
    std::stable_sort(order.begin(), order.end(), [&counts](const QString &a, const QString &b) {
        return counts.value(a) > counts.value(b);
    });
    return order;
}

bool importTerritories(const QByteArray &json, const QString &fileName, const QString &nameProperty,
                       int firstColor, ImportResult *out, QString *error)
{
    QJsonArray features;
    if (!featuresOf(json, fileName, &features, error))
        return false;
    ImportResult result;
    // Ids in the file are ignored; every imported area gets a fresh one, so it cannot clash with
    // areas already held.
    for (qsizetype i = 0; i < features.size(); ++i) {
        const QJsonObject feature = features[i].toObject();
        Territory t;
        QString ignored;
        if (!shapeFromGeometry(feature.value(QStringLiteral("geometry")).toObject(), &t.shape,
                               &ignored)) {
            ++result.skipped;
            continue;
        }
        QJsonObject props = feature.value(QStringLiteral("properties")).toObject();
        const QJsonValue name = props.value(nameProperty);
        if (name.isString())
            t.name = name.toString().trimmed();
        else if (name.isDouble())
            t.name = QString::number(name.toDouble(), 'g', 15);
        else if (name.isBool())
            t.name = name.toBool() ? QStringLiteral("tak") : QStringLiteral("nie");
        if (t.name.isEmpty())
            t.name = QStringLiteral("Obszar %1").arg(result.territories.size() + 1);
        // An area file of this program keeps what it says of its areas.
        if (nameProperty != kOsoba && props.value(kOsoba).isString())
            t.person = props.value(kOsoba).toString();
        // A missing or malformed colour gives the next palette entry after those in use; with
        // firstColor 4, the third accepted area gets defaultColor(6).
        if (isColor(props.value(kKolor).toString()))
            t.color = props.value(kKolor).toString();
        else
            t.color = defaultColor(firstColor + int(result.territories.size()));
        if (props.value(kPriorytet).isDouble())
            t.priority = props.value(kPriorytet).toDouble();
        // A name property other than the four own keys stays in otherProperties.
        for (const QString &key : {kNazwa, kOsoba, kKolor, kPriorytet})
            props.remove(key);
        t.otherProperties = props;
        t.id = newTerritoryId();
        result.territories.append(std::move(t));
    }
    // A file whose Features were all skipped fails here as well.
    if (result.territories.isEmpty()) {
        *error = QStringLiteral("Plik %1 nie zawiera żadnego obszaru (wielokąta).").arg(fileName);
        return false;
    }
    *out = std::move(result);
    return true;
}

} // namespace areas
