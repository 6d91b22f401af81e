/*
 * Turns partner codes into route stops. readCodesFile reads the codes from a text file.
 * lookUpPartners matches them against the rows of the route stop query and sorts them into placed
 * stops, unknown codes and codes whose partner lacks a valid stored position. addressText builds
 * the one-line address shown for each stop.
 */
#include "route/PartnerStops.h"

#include "db/RowStream.h"
#include "db/Statements.h"
#include "text/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <cmath>

namespace route
{

namespace
{

// Accepts text that parses to a finite number within ±limit (90 for latitude, 180 for longitude);
// on failure *value is left untouched.
bool coordinate(const QString &text, double limit, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > limit)
        return false;
    *value = v;
    return true;
}

} // namespace

bool readCodesFile(const QString &path, QStringList *codes, QString *error)
{
    constexpr qint64 maxSize = 4 * 1024 * 1024;
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("Plik z kodami nie istnieje: %1").arg(shown);
        return false;
    }
    if (!info.isFile() || info.size() > maxSize) {
        *error = QStringLiteral("Plik z kodami nie jest zwykłym plikiem tekstowym (do 4 MB): %1")
                     .arg(shown);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Nie można odczytać pliku z kodami %1: %2")
                     .arg(shown, file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    QString text;
    // The UTF-8 byte order mark is removed before decoding, so it never reaches the first code.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 are decoded again as Windows-1250.
    if (utf8.hasError())
        text = cp1250::decode(bytes);
    // A NUL character after decoding marks binary content, which is refused.
    if (text.contains(QChar(0))) {
        *error = QStringLiteral("Plik z kodami nie jest plikiem tekstowym: %1").arg(shown);
        return false;
    }
    codes->clear();
    // Lines are split on '\n' only; trimming also removes the '\r' of Windows line ends.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.isEmpty() && !codes->contains(line))
            codes->append(line);
    }
    return true;
}

QString addressText(const QString &street, const QString &postalCode, const QString &city)
{
    // Empty parts leave no stray space or comma. Example: an empty postal code and city 'Łódź'
    // give 'Łódź', and with an empty street the result has no leading ', '.
    const QString place = (postalCode.trimmed() + QLatin1Char(' ') + city.trimmed()).trimmed();
    QStringList parts;
    if (!street.trimmed().isEmpty())
        parts.append(street.trimmed());
    if (!place.isEmpty())
        parts.append(place);
    return parts.join(QStringLiteral(", "));
}

PartnerLookup lookUpPartners(db::Connection *connection, const QStringList &codes)
{
    struct Row {
        RouteStop stop;
        bool placed = false;
    };
    QHash<QString, Row> exact;
    QHash<QString, QString> folded; // upper-case code -> code
    db::RowStream rows(connection);
    rows.open(db::sql::routeStopQuery());
    const int id = rows.fieldIndex(QStringLiteral("ID"));
    const int code = rows.fieldIndex(QStringLiteral("KOD"));
    const int name = rows.fieldIndex(QStringLiteral("NAZWA"));
    const int postal = rows.fieldIndex(QStringLiteral("KODP"));
    const int street = rows.fieldIndex(QStringLiteral("ULICA"));
    const int city = rows.fieldIndex(QStringLiteral("MIASTO"));
    const int lat = rows.fieldIndex(QStringLiteral("KVX_N"));
    const int lon = rows.fieldIndex(QStringLiteral("KVX_E"));
    while (rows.next()) {
        Row r;
        r.stop.id = rows.value(id);
        r.stop.code = rows.value(code).trimmed();
        r.stop.name = rows.value(name).trimmed();
        r.stop.address = addressText(rows.value(street), rows.value(postal), rows.value(city));
        r.placed = coordinate(rows.value(lat), 90, &r.stop.lat) &&
                   coordinate(rows.value(lon), 180, &r.stop.lon);
        // The first row with a code wins; later rows with the same code are ignored, for the
        // case-folded lookup as well.
        if (!exact.contains(r.stop.code)) {
            folded.insert(r.stop.code.toUpper(), r.stop.code);
            exact.insert(r.stop.code, r);
        }
    }
    PartnerLookup out;
    QStringList taken;
    for (const QString &c : codes) {
        auto it = exact.constFind(c);
        if (it == exact.constEnd())
            it = exact.constFind(folded.value(c.toUpper()));
        if (it == exact.constEnd()) {
            out.unknown.append(c);
            continue;
        }
        // Two given codes that resolve to the same partner, such as 'ab12' and 'AB12', yield it
        // once, at the first code's place.
        if (taken.contains(it->stop.code))
            continue;
        taken.append(it->stop.code);
        // An unplaced partner goes to withoutPosition by its stored code, not the code as given.
        if (it->placed)
            out.stops.append(it->stop);
        else
            out.withoutPosition.append(it->stop.code);
    }
    return out;
}

} // namespace route
