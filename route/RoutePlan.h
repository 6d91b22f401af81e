#pragma once

#include "route/TspSolver.h"

#include <QList>
#include <QString>
#include <QTime>

namespace route
{

// The [Trasy] section of settings.ini (read by the program's settings reader,
// never written).
struct RouteSettings {
    // "lat,lon" or an address; empty: the first stop is the start.
    QString start;
    double detourFactor = 1.3;
    double speedKmh = 60;
    // An OSRM-compatible service, e.g. "http://localhost:5000"; empty: no
    // road distances.
    QString routingUrl;
    int routingMaxTable = 100;
    int routingTimeoutMs = 15000;
    QTime dayStart = QTime(8, 0);
    double dayHours = 8;
    int visitMinutes = 30;
    int budgetMs = 200;
};

struct GeoPoint {
    double lat = 0;
    double lon = 0;
    bool operator==(const GeoPoint &o) const { return lat == o.lat && lon == o.lon; }
};

// One partner to visit.
struct RouteStop {
    QString id;
    QString code;
    QString name;
    QString address;
    double lat = 0;
    double lon = 0;
    // Minutes spent there; below 0: the settings' VisitMinutes.
    int visitMinutes = -1;
};

// True when the stop stands somewhere on the globe (not at 0,0, where a
// position never set stands): only such a stop can be planned.
bool hasPosition(const RouteStop &stop);

struct RouteRequest {
    QList<RouteStop> stops;
    // Without a start the first stop is the start (and the first visit of
    // the first day); without an end every day is a round trip.
    bool hasStart = false;
    GeoPoint start;
    QString startLabel;
    bool hasEnd = false;
    GeoPoint end;
    QString endLabel;
    RouteSettings settings;
};

// Durations in seconds and distances in metres between the nodes of a plan.
struct TravelMatrix {
    CostMatrix seconds;
    CostMatrix metres;
    // True when they came from the routing service (else great-circle times
    // the detour factor).
    bool road = false;
};

struct PlannedStop {
    RouteStop stop;
    int node = -1;      // row of the plan's matrix
    int arrivalSec = 0; // seconds from midnight of the day
    int departureSec = 0;
    double kmFromPrevious = 0;
    int driveSecFromPrevious = 0;
};

struct RouteDay {
    QList<PlannedStop> stops;
    bool endsAtEnd = false; // the last day ends at the request's end
    double km = 0;          // driven, the way back included
    int driveSec = 0;
    int startSec = 0; // leaving the start
    int endSec = 0;   // back at the start (or at the end)
    double kmBack = 0;
    int driveSecBack = 0;
    // The road line of the day (lat, lon), empty: straight segments.
    QList<GeoPoint> line;
};

struct RoutePlan {
    GeoPoint start;
    QString startLabel;
    GeoPoint end;
    QString endLabel;
    bool roundTrip = true;
    // The first stop was taken as the start (no start was given).
    bool startIsFirstStop = false;
    QList<RouteDay> days;
    bool roadDistances = false;
    // Notices for the user (a service that failed, a stop longer than a day).
    QStringList notices;
    RouteSettings settings;
    // Node 0 is the start, the stops follow, then the end when it differs.
    QList<GeoPoint> nodes;
    TravelMatrix matrix;

    int stopCount() const;
    double totalKm() const;
    int totalDriveSec() const;
};

// "HH:MM" of seconds from midnight (past midnight the hours go on: 25:10).
QString clockText(int seconds);

} // namespace route
