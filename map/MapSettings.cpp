/*
 * Reads the [Mapa] section of an INI file into a MapSettings that starts from its defaults. A file
 * that cannot be opened yields the defaults unchanged. The bytes are decoded as UTF-8, or as
 * windows-1250 when they are not valid UTF-8. Each line is then trimmed and matched against the
 * keys handled below; all other keys and sections are ignored. Lines starting with ';' or '#' are
 * comments.
 */
#include "map/MapSettings.h"

#include <QFile>
#include <QStringDecoder>

namespace webmap
{

namespace
{

QString decodeIni(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // hasError covers the whole buffer, so a single invalid byte anywhere sends the file to the
    // fallback decoders.
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the program's INI files are otherwise in the Windows code page.
    QStringDecoder cp1250("windows-1250");
    // Without a windows-1250 codec in the Qt build, Latin-1 is used, which maps every byte and
    // cannot fail.
    if (cp1250.isValid())
        return cp1250.decode(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

MapSettings MapSettings::load(const QString &iniPath)
{
    MapSettings s;
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    QString text = decodeIni(file.readAll());
    // U+FEFF is not whitespace to trimmed(), so a leading one would keep a header on the first
    // line from being recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Each section header switches inMapa. The name is trimmed and compared case-insensitively, so
    // "[ mapa ]" also opens the section.
    bool inMapa = false;
    // Splitting on '\n' alone is enough because trimmed() then removes a trailing '\r'.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inMapa = line.mid(1, line.size() - 2)
                         .trimmed()
                         .compare(QLatin1String("Mapa"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inMapa)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines whose key is empty ("=value").
        if (eq <= 0)
            continue;
        // Keys are lower-cased, so "TileUrl" and "TILEURL" both match "tileurl". A repeated key
        // overwrites the earlier value.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // An empty tile or geocoder address would leave the map without one; it
        // keeps the default like an absent key. The overlays are off when empty.
        if (key == QLatin1String("tileurl")) {
            if (!value.isEmpty())
                s.tileUrl = value;
        } else if (key == QLatin1String("tileattribution")) {
            s.tileAttribution = value;
        } else if (key == QLatin1String("geocoderurl")) {
            if (!value.isEmpty())
                s.geocoderUrl = value;
        } else if (key == QLatin1String("traffictileurl")) {
            s.trafficTileUrl = value;
        } else if (key == QLatin1String("bicycletileurl")) {
            s.bicycleTileUrl = value;
        } else if (key == QLatin1String("satellitetileurl")) {
            s.satelliteTileUrl = value;
        } else if (key == QLatin1String("apiv2url")) {
            s.apiV2Url = value;
        } else if (key == QLatin1String("apiv2key")) {
            s.apiV2Key = value;
        } else if (key == QLatin1String("geocodewaitms")) {
            // A value that is not a number, or is negative, keeps the default; "0" is taken.
            bool ok = false;
            const int ms = value.toInt(&ok);
            if (ok && ms >= 0)
                s.geocodeWaitMs = ms;
        }
    }
    return s;
}

} // namespace webmap
