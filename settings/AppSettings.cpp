#include "settings/AppSettings.h"

#include "settings/SettingsFile.h"
#include "db/Connection.h"

namespace settings
{

webmap::MapSettings readMapSettings(const SettingsFile &file)
{
    webmap::MapSettings s;
    const QHash<QString, QString> values = file.sectionValues(QStringLiteral("Mapa"));
    auto value = [&values](const char *key, QString *target, bool keepDefaultWhenEmpty) {
        const auto it = values.constFind(QLatin1String(key));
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
    // A number out of range or no number keeps the default.
    auto number = [&values](const char *key, int *target, int least, int most) {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.constEnd())
            return;
        bool ok = false;
        const int n = it->trimmed().toInt(&ok);
        if (ok && n >= least && n <= most)
            *target = n;
    };
    number("geocodewaitms", &s.geocodeWaitMs, 0, 600000);
    number("geocodeintervalms", &s.geocodeIntervalMs, 0, 600000);
    number("geocodeparallel", &s.geocodeParallel, 1, 64);
    number("retrynotfounddays", &s.retryNotFoundDays, 0, 36500);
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
    return driver.isEmpty() ? db::Connection::defaultOdbcDriver() : driver;
}

db::Encryption readEncryption(const SettingsFile &file)
{
    db::Encryption encryption = db::Encryption::Require;
    const QString text =
        file.sectionValues(QStringLiteral("Baza")).value(QStringLiteral("encryption"));
    if (!db::Connection::encryptionFromText(text, &encryption))
        encryption = db::Encryption::Require;
    return encryption;
}

} // namespace settings
