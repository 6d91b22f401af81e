/*
 * Turns the values of a parsed settings file into typed settings. Map addresses and the geocoder
 * wait come from the "Mapa" section, and the ODBC driver and encryption mode come from "Baza". Any
 * absent, empty or unparsable value falls back to a default, so each reader always returns
 * something usable.
 */
#include "app/AppSettings.h"

#include "app/SettingsFile.h"
#include "db/Connection.h"

namespace settings
{

webmap::MapSettings readMapSettings(const SettingsFile &file)
{
    // Starts from the defaults held by MapSettings; only keys found in the section overwrite them.
    webmap::MapSettings s;
    const QHash<QString, QString> values = file.sectionValues(QStringLiteral("Mapa"));
    // Copies the value of `key` into `target` when the key is present. With
    // `keepDefaultWhenEmpty`, an empty value is treated like an absent key, so the default
    // survives.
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
    // The wait is kept only when it parses as a whole number of zero or more: "0" and "1500" are
    // taken, while "-5", "1.5" and "abc" leave the default.
    const auto wait = values.constFind(QStringLiteral("geocodewaitms"));
    if (wait != values.constEnd()) {
        bool ok = false;
        const int ms = wait->toInt(&ok);
        if (ok && ms >= 0)
            s.geocodeWaitMs = ms;
    }
    return s;
}

QString readOdbcDriver(const SettingsFile &file)
{
    const QString driver =
        file.sectionValues(QStringLiteral("Baza")).value(QStringLiteral("odbcdriver"));
    // An empty or absent odbcdriver entry yields the connection's built-in default driver.
    return driver.isEmpty() ? db::Connection::defaultOdbcDriver() : driver;
}

db::Encryption readEncryption(const SettingsFile &file)
{
    db::Encryption encryption = db::Encryption::Require;
    const QString text =
        file.sectionValues(QStringLiteral("Baza")).value(QStringLiteral("encryption"));
    // When the text is not a known mode, the result is reset to Require, whatever the failed call
    // may have left in `encryption`.
    if (!db::Connection::encryptionFromText(text, &encryption))
        encryption = db::Encryption::Require;
    return encryption;
}

} // namespace settings
