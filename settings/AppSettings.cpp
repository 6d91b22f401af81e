/*
 * Turns the [Mapa], [Trasy] and [Baza] sections of a settings file into map, route and database
 * settings, starting from each struct's defaults. Each reader fetches its section as a key/value
 * hash through SettingsFile::sectionValues and looks keys up in lower case. Small lambdas apply
 * one rule per kind of key (text, bounded whole number, bounded real), so a missing, unparsable or
 * out-of-range value leaves the default untouched.
 */
#include "settings/AppSettings.h"

#include "db/Connection.h"
#include "settings/SettingsFile.h"

namespace settings
{

webmap::MapSettings readMapSettings(const SettingsFile &file)
{
    webmap::MapSettings s;
    const QHash<QString, QString> values = file.sectionValues(QStringLiteral("Mapa"));
    auto value = [&values](const char *key, QString *target, bool keepDefaultWhenEmpty) {
        const auto it = values.constFind(QLatin1String(key));
        // Without keepDefaultWhenEmpty, a key that is present but empty still replaces the default
        // with empty text.
        if (it == values.constEnd() || (keepDefaultWhenEmpty && it->isEmpty()))
            return;
        *target = *it;
    };
    // An empty tile or geocoder address would leave the map without one; it
    // keeps the default like an absent key. The overlays are off when empty.
    value("tileurl", &s.tileUrl, true);
    value("tileattribution", &s.tileAttribution, false);
    value("geocoderurl", &s.geocoderUrl, true);
    value("traffictileurl", &s.trafficTileUrl, false);
    value("bicycletileurl", &s.bicycleTileUrl, false);
    value("satellitetileurl", &s.satelliteTileUrl, false);
    value("apiv2url", &s.apiV2Url, false);
    value("apiv2key", &s.apiV2Key, false);
    value("geocodecachefile", &s.geocodeCacheFile, false);
    value("territoriesfile", &s.territoriesFile, false);
    // A number out of range or no number keeps the default.
    auto number = [&values](const char *key, int *target, int least, int most) {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.constEnd())
            return;
        bool ok = false;
        // Whitespace around the number is allowed: " 8 " for geocodeparallel gives 8, while "0" or
        // "eight" keeps the default.
        const int n = it->trimmed().toInt(&ok);
        if (ok && n >= least && n <= most)
            *target = n;
    };
    number("geocodewaitms", &s.geocodeWaitMs, 0, 600000);
    number("geocodeintervalms", &s.geocodeIntervalMs, 0, 600000);
    number("geocodeparallel", &s.geocodeParallel, 1, 64);
    number("retrynotfounddays", &s.retryNotFoundDays, 0, 36500);
    // The flag is read as the number 0 or 1 through the same range check, starting from the
    // current default, so "2" or "yes" leaves it as it was.
    int regeocode = s.regeocodeChanged ? 1 : 0;
    number("regeocodechanged", &regeocode, 0, 1);
    s.regeocodeChanged = regeocode != 0;
    number("farfromtownkm", &s.farFromTownKm, 1, 20000);
    return s;
}

QString readOdbcDriver(const SettingsFile &file)
{
    const QString driver =
        file.sectionValues(QStringLiteral("Baza")).value(QStringLiteral("odbcdriver"));
    // The text is not trimmed here, so only an absent key or an exactly empty value falls back to
    // the default driver.
    return driver.isEmpty() ? db::Connection::defaultOdbcDriver() : driver;
}

route::RouteSettings readRouteSettings(const SettingsFile &file)
{
    route::RouteSettings s;
    const QHash<QString, QString> values = file.sectionValues(QStringLiteral("Trasy"));
    // Unlike the numeric keys, these two are always assigned: an absent key sets them to empty
    // text.
    s.start = values.value(QStringLiteral("start")).trimmed();
    s.routingUrl = values.value(QStringLiteral("routingurl")).trimmed();
    auto real = [&values](const char *key, double *target, double least, double most) {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.constEnd())
            return;
        bool ok = false;
        // A decimal comma becomes a dot first: "1,3" for detourfactor gives 1.3, which lies within
        // 1.0 to 5.0.
        const double v =
            QString(it->trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok && v >= least && v <= most)
            *target = v;
    };
    auto whole = [&values](const char *key, int *target, int least, int most) {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.constEnd())
            return;
        bool ok = false;
        const int v = it->trimmed().toInt(&ok);
        if (ok && v >= least && v <= most)
            *target = v;
    };
    real("detourfactor", &s.detourFactor, 1.0, 5.0);
    real("speedkmh", &s.speedKmh, 1.0, 200.0);
    real("dayhours", &s.dayHours, 0.5, 24.0);
    whole("routingmaxtable", &s.routingMaxTable, 2, 10000);
    whole("routingtimeoutms", &s.routingTimeoutMs, 100, 600000);
    whole("visitminutes", &s.visitMinutes, 0, 24 * 60);
    whole("budgetms", &s.budgetMs, 10, 600000);
    // Text that does not parse as hour and minutes gives an invalid time and keeps the default day
    // start; "8:15" is accepted.
    const QTime dayStart = QTime::fromString(values.value(QStringLiteral("daystart")).trimmed(),
                                             QStringLiteral("H:mm"));
    if (dayStart.isValid())
        s.dayStart = dayStart;
    return s;
}

db::Encryption readEncryption(const SettingsFile &file)
{
    db::Encryption encryption = db::Encryption::Require;
    const QString text =
        file.sectionValues(QStringLiteral("Baza")).value(QStringLiteral("encryption"));
    // The reset makes an unrecognised word give Require, whatever the parser left in encryption.
    if (!db::Connection::encryptionFromText(text, &encryption))
        encryption = db::Encryption::Require;
    return encryption;
}

int readLoginTimeout(const SettingsFile &file)
{
    bool ok = false;
    const int seconds = file.sectionValues(QStringLiteral("Baza"))
                            .value(QStringLiteral("logintimeout"))
                            .trimmed()
                            .toInt(&ok);
    // For example, "30" gives 30, while "0", "601" or absent text gives 15.
    return ok && seconds >= 1 && seconds <= 600 ? seconds : 15;
}

} // namespace settings
