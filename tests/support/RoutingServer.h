#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace testsupport
{

// A loopback HTTP server that speaks the routing service's interface
// (OSRM, version 1):
//
//   GET /table/v1/driving/LON,LAT;LON,LAT...[?sources=..&destinations=..]
//   GET /route/v1/driving/LON,LAT;LON,LAT...?overview=full&geometries=geojson
//
// Its road: the great-circle distance times roadFactor(), driven at
// roadSpeedKmh(), and 10 s more going north (so the times are not
// symmetric); its line: the points with a bend half-way between each two.
// A table request with more than maxTable() locations gets 400 "TooBig" as
// the real service does. setMode() makes it fail: an HTTP error, an answer
// with an error code, text that is no JSON, or no answer at all.
//
// Used on the thread that created it; answers are sent while the event loop
// runs (a client waiting in a nested event loop on that thread is answered).
class RoutingServer : public QObject
{
    Q_OBJECT
  public:
    enum class Mode { Normal, HttpError, ErrorCode, Garbage, Silent };

    explicit RoutingServer(QObject *parent = nullptr);
    ~RoutingServer() override;

    bool start();
    // "http://127.0.0.1:PORT"
    QString url() const;

    void setMode(Mode mode) { m_mode = mode; }
    // Fail only the route service (the table keeps working).
    void setRouteMode(Mode mode) { m_routeMode = mode; }
    void setMaxTable(int n) { m_maxTable = n; }
    int maxTable() const { return m_maxTable; }

    static constexpr double roadFactor = 1.5;
    static constexpr double roadSpeedKmh = 50;
    // The service's duration (s) and distance (m) between two points.
    static QPair<double, double> road(double lat1, double lon1, double lat2, double lon2);

    // Paths of the requests received, in order.
    QStringList paths() const { return m_paths; }
    int tableRequests() const;
    int routeRequests() const;
    // The largest number of locations in one table request.
    int largestTable() const { return m_largestTable; }

  private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &target);
    void send(QTcpSocket *socket, int status, const QByteArray &body);

    QTcpServer *m_server = nullptr;
    Mode m_mode = Mode::Normal;
    Mode m_routeMode = Mode::Normal;
    int m_maxTable = 100;
    int m_largestTable = 0;
    QStringList m_paths;
    QList<QTcpSocket *> m_silent;
};

} // namespace testsupport
