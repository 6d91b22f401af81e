/*
 * Talks to a road routing service over HTTP. `table` fills a travel matrix with road durations and
 * distances, splitting the points into source×destination blocks when they exceed the size limit,
 * and `route` fetches the road line through points in order. Both build their URLs from the
 * coordinate and index helpers and go through `get`. `get` blocks in a local event loop until the
 * reply, the time-out or the cancel flag ends it, and turns every failure into one Polish sentence
 * in *error. `answerOk` reads the service's own status code from the answer.
 */
#include "route/RoutingService.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace route
{

namespace
{

// Coordinates in the form the URL path takes: longitude first, then latitude, six decimals, pairs
// joined by ';'. For example {lat 52.1, lon 21.0} gives "21.000000,52.100000".
QString coordinateList(const QList<GeoPoint> &points)
{
    QStringList parts;
    parts.reserve(points.size());
    for (const GeoPoint &p : points)
        parts.append(QString::number(p.lon, 'f', 6) + QLatin1Char(',') +
                     QString::number(p.lat, 'f', 6));
    return parts.join(QLatin1Char(';'));
}

// Consecutive indices starting at `from`, joined by ';'. indexList(3, 2) gives "3;4", and a count
// of 0 gives an empty text.
QString indexList(int from, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(QString::number(from + i));
    return parts.join(QLatin1Char(';'));
}

// The answer's "code" must be "Ok"; otherwise its message is the reason.
bool answerOk(const QJsonObject &o, QString *error)
{
    const QString code = o.value(QStringLiteral("code")).toString();
    if (code == QLatin1String("Ok"))
        return true;
    // The reason holds the code ("?" when the answer has none) and, when a message is present, ':
    // ' and the message. *error must point somewhere.
    const QString message = o.value(QStringLiteral("message")).toString();
    *error = QStringLiteral("serwis tras odpowiedział „%1”%2")
                 .arg(code.isEmpty() ? QStringLiteral("?") : code,
                      message.isEmpty() ? QString() : QStringLiteral(": ") + message);
    return false;
}

} // namespace

// maxTable is raised to at least 2, so the half-limit block in `table` is never 0. Trailing
// slashes are cut so that appending "/table/..." gives no doubled slash. The manager is owned here
// and deleted in the destructor.
RoutingService::RoutingService(const QString &baseUrl, int maxTable, int timeoutMs)
    : m_base(baseUrl.trimmed()), m_maxTable(std::max(2, maxTable)), m_timeoutMs(timeoutMs),
      m_nam(new QNetworkAccessManager)
{
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
}

RoutingService::~RoutingService()
{
    delete m_nam;
}

// The counter grows for every attempt, failed ones included. Returns true only for HTTP 200, with
// the body in *body.
bool RoutingService::get(const QString &url, QByteArray *body, QString *error)
{
    ++m_requests;
    QNetworkRequest request{QUrl(url)};
    // There are two guards of the same length: the request's transfer time-out and the single-shot
    // timer below. The timer marks timedOut before aborting, so its outcome can be told apart from
    // other errors.
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_nam->get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(m_timeoutMs);
    QTimer cancelPoll;
    bool cancelled = false;
    // With a cancel flag, the flag is polled every 50 ms while waiting. Aborting the reply ends
    // the loop through `finished`.
    if (m_cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (m_cancel->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(50);
    }
    // A reply that has already finished will not emit `finished` again, so the loop is entered
    // only while the reply is pending.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = reply->error();
    // The body of an aborted reply is not read. The error text is taken before the reply goes to
    // deleteLater.
    if (!cancelled && !timedOut)
        *body = reply->readAll();
    const QString netText = reply->errorString();
    reply->deleteLater();
    // Cancellation is checked first because its abort also shows as OperationCanceledError. Then
    // come time-outs (either code counts as one), then no connection at all (status 0), then any
    // other status. The time-out is shown in seconds with up to three digits, so 2500 ms reads as
    // "2.5".
    if (cancelled) {
        *error = QStringLiteral("przerwano");
        return false;
    }
    if (timedOut || netError == QNetworkReply::OperationCanceledError ||
        netError == QNetworkReply::TimeoutError) {
        *error = QStringLiteral("serwis tras nie odpowiedział w ciągu %1 s")
                     .arg(QString::number(m_timeoutMs / 1000.0, 'g', 3));
        return false;
    }
    if (status == 0 && netError != QNetworkReply::NoError) {
        *error = QStringLiteral("nie można połączyć się z serwisem tras (%1)").arg(netText);
        return false;
    }
    if (status != 200) {
        // OSRM explains a refusal (e.g. TooBig) in a JSON body.
        const QJsonObject o = QJsonDocument::fromJson(*body).object();
        // A JSON body with a code other than Ok gives the service's reason with " (HTTP n)"
        // appended. No JSON, or a body that claims Ok, gives only the status.
        if (!o.isEmpty() && !answerOk(o, error))
            *error += QStringLiteral(" (HTTP %1)").arg(status);
        else
            *error = QStringLiteral("serwis tras odpowiedział kodem HTTP %1").arg(status);
        return false;
    }
    return true;
}

// The matrix must already be sized for the points, since `set` is called for each pair. Fewer than
// two points change nothing and leave `road` unset.
bool RoutingService::table(const QList<GeoPoint> &points, TravelMatrix *matrix, QString *error)
{
    const int n = int(points.size());
    if (n < 2)
        return true;
    // A block of sources and one of destinations go together in one request,
    // so each holds at most half the limit (all points at once when they fit).
    const int block = n <= m_maxTable ? n : m_maxTable / 2;
    // Example: 7 points with maxTable 4 give blocks of 2 starting at 0, 2, 4 and 6 (the last holds
    // 1). That makes 4 × 4 = 16 requests of at most 4 coordinates each; with maxTable 10, one
    // request holds all 7.
    for (int si = 0; si < n; si += block) {
        for (int di = 0; di < n; di += block) {
            const int sn = std::min(block, n - si), dn = std::min(block, n - di);
            QList<GeoPoint> coords = points.mid(si, sn);
            QString query = QStringLiteral("?annotations=duration,distance");
            // A diagonal block sends its points once and asks for the full square. Any other block
            // sends sources then destinations, indexed 0..sn-1 and sn..sn+dn-1 in the combined
            // list.
            if (si != di) {
                coords += points.mid(di, dn);
                query += QStringLiteral("&sources=") + indexList(0, sn) +
                         QStringLiteral("&destinations=") + indexList(sn, dn);
            }
            QByteArray body;
            if (!get(m_base + QStringLiteral("/table/v1/driving/") + coordinateList(coords) + query,
                     &body, error))
                return false;
            QJsonParseError parseError;
            const QJsonObject o = QJsonDocument::fromJson(body, &parseError).object();
            if (parseError.error != QJsonParseError::NoError) {
                *error = QStringLiteral("odpowiedź serwisu tras nie jest poprawnym JSON-em");
                return false;
            }
            if (!answerOk(o, error))
                return false;
            const QJsonArray durations = o.value(QStringLiteral("durations")).toArray();
            const QJsonArray distances = o.value(QStringLiteral("distances")).toArray();
            // The answer must be sn rows (sources) of dn values (destinations) each, in the order
            // sent.
            if (durations.size() != sn || distances.size() != sn) {
                *error = QStringLiteral("serwis tras nie podał czasów i odległości dla wszystkich "
                                        "punktów");
                return false;
            }
            for (int r = 0; r < sn; ++r) {
                const QJsonArray drow = durations.at(r).toArray();
                const QJsonArray mrow = distances.at(r).toArray();
                if (drow.size() != dn || mrow.size() != dn) {
                    *error = QStringLiteral("serwis tras podał niepełny wiersz tabeli");
                    return false;
                }
                for (int c = 0; c < dn; ++c) {
                    // Local row and column are shifted back to global indices; the diagonal keeps
                    // its value.
                    const int from = si + r, to = di + c;
                    if (from == to)
                        continue;
                    // null: no road between them; the estimate stays.
                    if (drow.at(c).isDouble())
                        matrix->seconds.set(from, to, drow.at(c).toDouble());
                    if (mrow.at(c).isDouble())
                        matrix->metres.set(from, to, mrow.at(c).toDouble());
                }
            }
        }
    }
    // Set only after every block has succeeded.
    matrix->road = true;
    return true;
}

// Fewer than two points give an empty line and success, with no request sent.
bool RoutingService::route(const QList<GeoPoint> &points, QList<GeoPoint> *line, QString *error)
{
    line->clear();
    if (points.size() < 2)
        return true;
    QByteArray body;
    if (!get(m_base + QStringLiteral("/route/v1/driving/") + coordinateList(points) +
                 QStringLiteral("?overview=full&geometries=geojson&steps=false"),
             &body, error))
        return false;
    // An unreadable body gives an empty object, which answerOk reports with code "?". Only the
    // first route is read, and any missing level yields an empty array.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (!answerOk(o, error))
        return false;
    const QJsonArray coords = o.value(QStringLiteral("routes"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QStringLiteral("geometry"))
                                  .toObject()
                                  .value(QStringLiteral("coordinates"))
                                  .toArray();
    // GeoJSON pairs come longitude first and are swapped on the way in. Malformed pairs are
    // skipped, and fewer than two kept points count as no line.
    for (const QJsonValue &v : coords) {
        const QJsonArray pair = v.toArray();
        if (pair.size() >= 2 && pair.at(0).isDouble() && pair.at(1).isDouble())
            line->append(GeoPoint{pair.at(1).toDouble(), pair.at(0).toDouble()});
    }
    if (line->size() < 2) {
        line->clear();
        *error = QStringLiteral("serwis tras nie podał przebiegu drogi");
        return false;
    }
    return true;
}

} // namespace route
