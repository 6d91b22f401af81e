#include "RoutingServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace testsupport
{

namespace
{

// Great-circle distance by the haversine formula with a mean Earth radius of 6371.0088 km. h is
// clamped to 1 so that rounding can never push asin past its domain for nearly opposite points.
// Example: two points one degree of latitude apart give about 111.2 km.
double haversineKm(double lat1, double lon1, double lat2, double lon2)
{
    // Degrees-to-radians factor, with pi taken as acos(-1).
    const double rad = std::acos(-1.0) / 180.0;
    const double s = std::sin((lat2 - lat1) * rad / 2);
    const double t = std::sin((lon2 - lon1) * rad / 2);
    const double h = s * s + std::cos(lat1 * rad) * std::cos(lat2 * rad) * t * t;
    return 2 * 6371.0088 * std::asin(std::sqrt(std::min(1.0, h)));
}

// Reads a sources or destinations value. Empty or "all" gives every index 0..count-1. Anything
// else is split on ';' and each part is read with toInt, so "0;2" gives [0, 2] and a part that is
// not a number gives 0.
QList<int> indexList(const QString &text, int count)
{
    QList<int> out;
    if (text.isEmpty() || text == QLatin1String("all")) {
        for (int i = 0; i < count; ++i)
            out.append(i);
        return out;
    }
    for (const QString &part : text.split(QLatin1Char(';')))
        out.append(part.toInt());
    return out;
}

} // namespace

RoutingServer::RoutingServer(QObject *parent) : QObject(parent) {}

RoutingServer::~RoutingServer() = default;

// The handler loops over nextPendingConnection() because one newConnection signal can stand for
// several waiting sockets. Each socket becomes a child of the server object and is deleted once it
// disconnects. listen() with no port lets the system pick a free one.
bool RoutingServer::start()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return m_server->listen(QHostAddress::LocalHost);
}

QString RoutingServer::url() const
{
    // serverPort() is only meaningful after start() has succeeded.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

QPair<double, double> RoutingServer::road(double lat1, double lon1, double lat2, double lon2)
{
    const double metres = haversineKm(lat1, lon1, lat2, lon2) * roadFactor * 1000.0;
    double seconds = metres / (roadSpeedKmh / 3.6);
    if (lat2 > lat1)
        seconds += 10;
    return {seconds, metres};
}

// Counts every logged path under "/table/", including requests that got an error, a 404 or no
// answer at all.
int RoutingServer::tableRequests() const
{
    return int(std::count_if(m_paths.begin(), m_paths.end(), [](const QString &p) {
        return p.startsWith(QLatin1String("/table/"));
    }));
}

int RoutingServer::routeRequests() const
{
    return int(std::count_if(m_paths.begin(), m_paths.end(), [](const QString &p) {
        return p.startsWith(QLatin1String("/route/"));
    }));
}

// The bytes after the blank line that ends the head stay in the buffer for the next request on the
// connection. Only the request line is parsed; no body is read.
void RoutingServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int endOfHead = int(buffer.indexOf("\r\n\r\n"));
    if (endOfHead < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", buffer.mid(endOfHead + 4));
    // "GET /route/... HTTP/1.1" splits into three words, and the second is the target. A line
    // without one gives an empty target, whose empty path then gets a 404.
    const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
    answer(socket, first.size() >= 2 ? first.at(1) : QByteArray());
}

// Every status other than 200 gets the reason phrase "Error". Content-Length lets a client on a
// connection that stays open find where the body ends; the Content-Type is JSON even for the
// plain-text 503 body. flush() starts writing without waiting for the event loop.
void RoutingServer::send(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n";
    socket->write(head + body);
    socket->flush();
}

void RoutingServer::answer(QTcpSocket *socket, const QByteArray &target)
{
    const QUrl url(QString::fromLatin1(target));
    const QString path = url.path();
    // The path is logged before any check, so failing, silent and 404 requests all appear in
    // paths() and in the counters.
    m_paths.append(path);
    const bool table = path.startsWith(QLatin1String("/table/v1/driving/"));
    const bool route = path.startsWith(QLatin1String("/route/v1/driving/"));
    Mode mode = route && m_routeMode != Mode::Normal ? m_routeMode : m_mode;
    // This check comes before the mode switch, so an unknown path always gets a 404, even in
    // Silent mode.
    if (!table && !route) {
        send(socket, 404, "{\"code\":\"InvalidUrl\",\"message\":\"URL string malformed\"}");
        return;
    }
    switch (mode) {
    case Mode::Silent:
        // The socket is kept in m_silent and never written to, so the client waits until its own
        // timeout.
        m_silent.append(socket);
        return;
    case Mode::HttpError:
        send(socket, 503, "Service Unavailable");
        return;
    case Mode::ErrorCode:
        send(socket, 400,
             "{\"code\":\"NoSegment\",\"message\":\"Could not find a matching segment\"}");
        return;
    case Mode::Garbage:
        send(socket, 200, "<html>not json</html>");
        return;
    case Mode::Normal:
        break;
    }
    // Splitting "/table/v1/driving/13.4,52.5;..." on '/' gives "", "table", "v1", "driving", so
    // section 4 onward is the coordinate list. Each item is LON,LAT and is stored as (lat, lon),
    // e.g. (52.5, 13.4). A trailing ';' yields no extra point, and a missing number reads as 0.
    const QString coordText = path.section(QLatin1Char('/'), 4);
    QList<QPair<double, double>> points; // lat, lon
    for (const QString &pair : coordText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList ll = pair.split(QLatin1Char(','));
        points.append({ll.value(1).toDouble(), ll.value(0).toDouble()});
    }
    if (table) {
        // The size is recorded before the limit check, so an over-limit request still counts in
        // largestTable().
        m_largestTable = std::max(m_largestTable, int(points.size()));
        if (points.size() > m_maxTable) {
            send(socket, 400, "{\"code\":\"TooBig\",\"message\":\"Too many table coordinates\"}");
            return;
        }
        const QUrlQuery query(url);
        const QList<int> sources =
            indexList(query.queryItemValue(QStringLiteral("sources")), int(points.size()));
        const QList<int> destinations =
            indexList(query.queryItemValue(QStringLiteral("destinations")), int(points.size()));
        QJsonArray durations, distances;
        // One row per source index and one column per destination index, in the order given. A
        // point paired with itself is 0. For example, sources "0" with destinations "all" over
        // three points gives a single row of three values.
        for (int s : sources) {
            QJsonArray drow, mrow;
            for (int d : destinations) {
                const auto r =
                    road(points[s].first, points[s].second, points[d].first, points[d].second);
                drow.append(s == d ? 0.0 : r.first);
                mrow.append(s == d ? 0.0 : r.second);
            }
            durations.append(drow);
            distances.append(mrow);
        }
        QJsonObject o{{QStringLiteral("code"), QStringLiteral("Ok")},
                      {QStringLiteral("durations"), durations},
                      {QStringLiteral("distances"), distances}};
        send(socket, 200, QJsonDocument(o).toJson(QJsonDocument::Compact));
        return;
    }
    // The line uses GeoJSON order [lon, lat]. Between each two points it inserts a midpoint
    // shifted 0.001 degrees in longitude, so n points give 2n−1 coordinates (two points give
    // three). The route object carries only its geometry.
    QJsonArray coords;
    for (int i = 0; i < points.size(); ++i) {
        coords.append(QJsonArray{points[i].second, points[i].first});
        if (i + 1 < points.size())
            coords.append(QJsonArray{(points[i].second + points[i + 1].second) / 2 + 0.001,
                                     (points[i].first + points[i + 1].first) / 2});
    }
    QJsonObject geometry{{QStringLiteral("type"), QStringLiteral("LineString")},
                         {QStringLiteral("coordinates"), coords}};
    QJsonObject routeObject{{QStringLiteral("geometry"), geometry}};
    QJsonObject o{{QStringLiteral("code"), QStringLiteral("Ok")},
                  {QStringLiteral("routes"), QJsonArray{routeObject}}};
    send(socket, 200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace testsupport
