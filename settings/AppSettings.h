#pragma once

#include "db/Connection.h"
#include "map/MapSettings.h"
#include "route/RoutePlan.h"

#include <QString>

namespace settings
{

class SettingsFile;

// The optional sections of settings.ini that the program reads and never
// writes, taken through the one reader of the file.
//
// [Mapa]: TileUrl, TileAttribution, GeocoderUrl, TrafficTileUrl,
// BicycleTileUrl, GeocodeWaitMs, GeocodeIntervalMs, GeocodeParallel,
// RetryNotFoundDays, GeocodeCacheFile, TerritoriesFile, SatelliteTileUrl, ApiV2Url,
// ApiV2Key.
// Absent keys keep their defaults; an empty tile or geocoder address keeps the
// default too, and so does a number out of its range.
webmap::MapSettings readMapSettings(const SettingsFile &file);

// [Baza]: OdbcDriver, the ODBC driver for SQL Server; the platform's default
// when absent or empty.
QString readOdbcDriver(const SettingsFile &file);

// [Trasy]: Start ("lat,lon" or an address), DetourFactor, SpeedKmh,
// RoutingUrl, RoutingMaxTable, RoutingTimeoutMs, DayStart (HH:MM), DayHours,
// VisitMinutes, BudgetMs. Numbers with a dot or a comma; absent keys and
// values out of range keep their defaults.
route::RouteSettings readRouteSettings(const SettingsFile &file);

// [Baza]: Encryption, "require" (the default, also for an unknown word),
// "request" or "off": whether the login to SQL Server must be encrypted.
db::Encryption readEncryption(const SettingsFile &file);
// [Baza] LoginTimeout: the seconds a SQL Server login may take, 1 to 600;
// 15 when missing or not such a number.
int readLoginTimeout(const SettingsFile &file);

} // namespace settings
