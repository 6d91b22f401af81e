#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace testsupport
{

// A loopback HTTP server that speaks the geocoder's search API (Nominatim):
//
//   GET <url()>?q=ADDRESS&format=jsonv2&limit=1
//
// Every answer carries "Access-Control-Allow-Origin: *" (an OPTIONS request
// gets an empty 204 with the CORS headers), a Content-Length, and keeps the
// connection open unless the client asks to close it. Requests on one
// connection are answered in order.
//
// Answers are chosen by the decoded q value (exact text): setFound() gives one
// result with the latitude and longitude as JSON numbers, setAnswer() any
// status and body, each optionally after a delay. A q with no answer set gets
// the default answer, an empty list "[]" with status 200 unless changed by
// setDefaultAnswer(). Any other path gets 404 (so the server can stand in as
// an unreachable tile source) and is not logged.
//
// Used on the thread that created it; answers are sent while the event loop runs.
class GeocoderServer : public QObject
{
    Q_OBJECT
  public:
    explicit GeocoderServer(QObject *parent = nullptr);
    ~GeocoderServer() override;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool start();
    quint16 port() const;
    // The search address, e.g. "http://127.0.0.1:40123/search".
    QString url() const;
    // "http://127.0.0.1:PORT" + path: an address on this server outside the search.
    QString urlFor(const QString &path) const;

    // Found: [{"place_id":1,"lat":LAT,"lon":LON,"display_name":q}], the two texts
    // written as they are (so they must be JSON numbers, e.g. "40.4", "-3.7").
    void setFound(const QString &q, const QString &lat, const QString &lon, int delayMs = 0);
    void setAnswer(const QString &q, int status, const QByteArray &body, int delayMs = 0);
    void setDefaultAnswer(int status, const QByteArray &body, int delayMs = 0);

    // The decoded q values of the search requests received, in order.
    QStringList queries() const { return m_queries; }
    void clearQueries()
    {
        m_queries.clear();
        m_log.clear();
    }

    // One search request as the server saw it; times in milliseconds on the
    // server's own monotonic clock.
    struct Request {
        QString q;
        qint64 receivedMs = 0;
        qint64 answeredMs = -1; // -1: not answered
        bool aborted = false;   // the client closed the connection before the answer
    };
    // Every search request received since the last clearQueries(), in order.
    QList<Request> requests() const { return m_log; }
    // The requests for `q`, in order.
    QList<Request> requestsFor(const QString &q) const;
    // The User-Agent header of the last search request.
    QByteArray lastUserAgent() const { return m_lastUserAgent; }
    // The limit parameter of the last search request.
    QString lastLimit() const { return m_lastLimit; }
    // Runs the event loop until `count` search requests have arrived in all
    // (or timeoutMs passed); true when they have.
    bool waitForQueries(int count, int timeoutMs = 10000);

  signals:
    void queryReceived(const QString &q);

  private:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void processNext(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &body, bool close,
                 const QByteArray &contentType);

    QTcpServer *m_server = nullptr;
    QHash<QString, Answer> m_answers;
    Answer m_default;
    QStringList m_queries;
    QList<Request> m_log;
    QElapsedTimer m_clock;
    QByteArray m_lastUserAgent;
    QString m_lastLimit;
    QHash<QTcpSocket *, Connection *> m_connections;
};

} // namespace testsupport
