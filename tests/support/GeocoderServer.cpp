/*
 * A small HTTP/1.x server on the loopback address stands in for a geocoder. Each connection gets a
 * buffer that collects bytes until a whole request, head and declared body, is present.
 * processNext then answers one request at a time per socket and calls itself for the next request
 * already buffered. OPTIONS gets a CORS preflight reply, and anything other than GET /search gets
 * 404. For /search, the q parameter is logged with arrival and answer times and then answered from
 * a per-q table or the default answer. A delayed answer marks the connection busy until a timer
 * sends it, so later requests on that socket wait their turn.
 */
#include "tests/support/GeocoderServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace testsupport
{

// Per-socket state, owned by m_connections and deleted on disconnect or in the destructor.
struct GeocoderServer::Connection {
    QByteArray buffer;
    // While busy is set, processNext leaves further buffered requests untouched, so answers on one
    // socket keep their order.
    bool busy = false; // an answer is being delayed
    int request = -1;  // its index in m_log
};

namespace
{

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Any code without a listed phrase still gets a well-formed status line, e.g. "HTTP/1.1
        // 418 Status".
        return "Status";
    }
}

} // namespace

GeocoderServer::GeocoderServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_default.body = "[]";
    // Every arrival and answer time in m_log counts milliseconds from construction.
    m_clock.start();
    connect(m_server, &QTcpServer::newConnection, this, &GeocoderServer::onNewConnection);
}

GeocoderServer::~GeocoderServer()
{
    qDeleteAll(m_connections);
}

bool GeocoderServer::start()
{
    // Port 0 lets the system choose a free port; port() and the URLs report the port actually
    // bound.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 GeocoderServer::port() const
{
    return m_server->serverPort();
}

QString GeocoderServer::url() const
{
    return urlFor(QStringLiteral("/search"));
}

QString GeocoderServer::urlFor(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void GeocoderServer::setFound(const QString &q, const QString &lat, const QString &lon, int delayMs)
{
    QString name = q;
    // Backslashes are escaped before quotes, so the backslash added for a quote is not doubled:
    // a"b becomes a\"b in the JSON. lat and lon go in unquoted, so they must be valid JSON number
    // text.
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    name.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
    const QString body =
        QStringLiteral("[{\"place_id\":1,\"lat\":%1,\"lon\":%2,\"display_name\":\"%3\"}]")
            .arg(lat, lon, name);
    setAnswer(q, 200, body.toUtf8(), delayMs);
}

void GeocoderServer::setAnswer(const QString &q, int status, const QByteArray &body, int delayMs)
{
    // A later call for the same q replaces the earlier answer; q must match the decoded query text
    // exactly.
    m_answers.insert(q, Answer{status, body, delayMs});
}

void GeocoderServer::setDefaultAnswer(int status, const QByteArray &body, int delayMs)
{
    m_default = Answer{status, body, delayMs};
}

bool GeocoderServer::waitForQueries(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The server runs on this thread, so its sockets and timers only make progress while events
    // are pumped here, in slices of at most 20 ms.
    while (m_queries.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_queries.size() >= count;
}

QList<GeocoderServer::Request> GeocoderServer::requestsFor(const QString &q) const
{
    QList<Request> list;
    for (const Request &r : m_log)
        if (r.q == q)
            list << r;
    return list;
}

void GeocoderServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        // The lambdas capture the socket so each signal can be routed to the state for that
        // socket.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Connection *c = m_connections.value(socket);
            // A client that hangs up while a delayed answer is pending has that request marked
            // aborted in the log.
            if (c && c->busy && c->request >= 0 && c->request < m_log.size())
                m_log[c->request].aborted = true;
            delete m_connections.take(socket);
            // deleteLater is used because this code runs inside the socket's own disconnected
            // signal.
            socket->deleteLater();
        });
    }
}

void GeocoderServer::onReadyRead(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    processNext(socket);
}

void GeocoderServer::processNext(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c || c->busy)
        return;
    // Nothing happens until the blank line that ends the head has arrived; a partial head stays in
    // the buffer for the next readyRead.
    const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    // HTTP/1.0 closes by default. A Connection header of close or keep-alive overrides that, and
    // any other value keeps the current choice.
    bool close = requestLine.value(2) == "HTTP/1.0";
    QByteArray userAgent;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            contentLength = value.toLongLong();
        else if (name == "connection")
            close = value.toLower() == "close" ? true
                                               : (value.toLower() == "keep-alive" ? false : close);
        else if (name == "user-agent")
            userAgent = value;
    }
    // E.g. a 100-byte head plus its 4-byte separator and Content-Length 10 needs 114 buffered
    // bytes before the request is taken; the body itself is never read.
    if (c->buffer.size() < headEnd + 4 + contentLength)
        return; // the body is still coming
    c->buffer.remove(0, headEnd + 4 + contentLength);

    const QByteArray method = requestLine.value(0);
    QByteArray target = requestLine.value(1);
    if (method == "OPTIONS") {
        respond(socket, 204, QByteArray(), close, QByteArray());
        // The return-call form goes straight on to a further request that is already buffered on
        // the same socket.
        return processNext(socket);
    }
    const qsizetype qmark = target.indexOf('?');
    const QByteArray path = qmark < 0 ? target : target.left(qmark);
    if (method != "GET" || QUrl::fromPercentEncoding(path) != QLatin1String("/search")) {
        respond(socket, 404, "Not found", close, "text/plain");
        return processNext(socket);
    }
    // Form encoding: '+' is a blank; a real plus arrives as %2B.
    QByteArray rawQuery = qmark < 0 ? QByteArray() : target.mid(qmark + 1);
    // QUrlQuery does not read '+' as a blank, so it is rewritten first: "a+b%2Bc" decodes to "a
    // b+c".
    rawQuery.replace('+', "%20");
    const QUrlQuery query(QString::fromLatin1(rawQuery));
    const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    m_queries << q;
    const int index = int(m_log.size());
    // answeredMs stays -1 until an answer is written; index points to this entry so the delayed
    // path can fill it in later.
    m_log.append(Request{q, m_clock.elapsed(), -1, false});
    m_lastUserAgent = userAgent;
    // The user agent and limit kept are those of the latest /search request; an absent limit gives
    // an empty string.
    m_lastLimit = query.queryItemValue(QStringLiteral("limit"));
    emit queryReceived(q);

    // A q with no answer of its own gets the default answer, which starts out as "[]".
    const Answer answer = m_answers.value(q, m_default);
    if (answer.delayMs <= 0) {
        m_log[index].answeredMs = m_clock.elapsed();
        respond(socket, answer.status, answer.body, close, "application/json; charset=utf-8");
        return processNext(socket);
    }
    c->busy = true;
    c->request = index;
    // The guard lets the timer detect a socket that has been deleted in the meantime, and the
    // lookup below detects one that has already disconnected.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(answer.delayMs, this, [this, guard, answer, close, index] {
        if (!guard)
            return;
        Connection *conn = m_connections.value(guard.data());
        if (!conn)
            return;
        conn->busy = false;
        if (index < m_log.size())
            m_log[index].answeredMs = m_clock.elapsed();
        respond(guard.data(), answer.status, answer.body, close, "application/json; charset=utf-8");
        // respond may start closing the socket, so the guard is checked again before the next
        // buffered request is handled.
        if (guard)
            processNext(guard.data());
    });
}

void GeocoderServer::respond(QTcpSocket *socket, int status, const QByteArray &body, bool close,
                             const QByteArray &contentType)
{
    // Writing is skipped for a socket that is no longer connected, e.g. one closed while its
    // answer was delayed.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Access-Control-Allow-Origin: *\r\n";
    if (status == 204) {
        head += "Access-Control-Allow-Methods: GET, OPTIONS\r\n";
        head += "Access-Control-Allow-Headers: *\r\n";
    }
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Cache-Control: no-store\r\n";
    // Content-Length is always sent, 0 for an empty body, so a keep-alive client knows where each
    // answer ends.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    socket->write(head + body);
    if (close)
        socket->disconnectFromHost();
}

} // namespace testsupport
