#pragma once

#include "route/RoutePlan.h"

#include <QList>
#include <QString>

#include <atomic>

class QNetworkAccessManager;

namespace route
{

// An OSRM-compatible routing service (its HTTP interface, version 1, profile
// "driving"): the `table` service for durations and distances, the `route`
// service for the road line. The calls wait for their answers in an event
// loop of their own, so they belong on a worker thread (or a batch run);
// each request ends after the time-out.
class RoutingService
{
  public:
    // `baseUrl` as in [Trasy] RoutingUrl, e.g. "http://localhost:5000".
    RoutingService(const QString &baseUrl, int maxTable, int timeoutMs);
    ~RoutingService();
    RoutingService(const RoutingService &) = delete;
    RoutingService &operator=(const RoutingService &) = delete;

    // All durations and distances between the points, asked in blocks of at
    // most maxTable locations each. A pair the service gives no number for
    // (no road) keeps the value already in the matrix. False and *error (a
    // Polish sentence) when a request fails or its answer cannot be read.
    bool table(const QList<GeoPoint> &points, TravelMatrix *matrix, QString *error);

    // The road line through the points in that order.
    bool route(const QList<GeoPoint> &points, QList<GeoPoint> *line, QString *error);

    // When set, a request in flight is given up as soon as it turns true.
    void setCancelFlag(const std::atomic_bool *cancel) { m_cancel = cancel; }

    // How many HTTP requests were sent (for the tests of the blocks).
    int requestCount() const { return m_requests; }

  private:
    bool get(const QString &url, QByteArray *body, QString *error);

    QString m_base;
    int m_maxTable;
    int m_timeoutMs;
    int m_requests = 0;
    const std::atomic_bool *m_cancel = nullptr;
    QNetworkAccessManager *m_nam;
};

} // namespace route
