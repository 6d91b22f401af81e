#include "db/Connection.h"
#include "db/SystemText.h"

#include "db/BusyCursor.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/OdbcApi.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#ifndef Q_OS_WIN
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace db
{

namespace
{

const QLatin1String kSqlitePrefix("sqlite:");

QAtomicInt connectionCounter;

bool isSqliteServer(const QString &server)
{
    return server.startsWith(kSqlitePrefix, Qt::CaseInsensitive);
}

// "{value}" with every "}" doubled: the ODBC way of quoting a value so that
// no ";", "=" or "}" inside it ends it.
QString braced(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

// Why the FreeTDS driver, behind the unixODBC driver manager, cannot be given
// the value as "{value}" unchanged; empty when it can. The driver ends a
// braced value at the first "}" followed by ";" and keeps every other "}" as
// it is (a doubled one too). The driver manager ends it at the first single
// "}" and reads what follows, up to the next "=", as an attribute name: so a
// "}" must have no "=" after it, or the value could name another driver.
QString freeTdsRefusal(const QString &value)
{
    if (value.contains(QLatin1String("};")))
        return QStringLiteral("zawiera znaki „};”");
    if (value.contains(QChar(0)))
        return QStringLiteral("zawiera znak NUL");
    const int brace = value.indexOf(QLatin1Char('}'));
    if (brace >= 0 && value.indexOf(QLatin1Char('='), brace) >= 0)
        return QStringLiteral("zawiera znak „=” po znaku „}”");
    return QString();
}

// Which driver it is decides which encryption keyword it takes: a keyword
// of another driver is ignored, and the login would go in clear. So it is
// told by the library the driver manager loads for that name (FreeTDS may
// be registered under any name), by the name only where no library is known.
bool isFreeTds(const QString &driver)
{
    const bool isLibrary = driver.contains(QLatin1Char('/')) || driver.contains(QLatin1Char('\\'));
    const QString library = isLibrary ? driver : odbc::driverLibrary(driver);
    if (!library.isEmpty())
        return QFileInfo(library).fileName().contains(QLatin1String("tdsodbc"),
                                                      Qt::CaseInsensitive);
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// The field of the configuration page a parameter comes from, for messages.
QString fieldLabel(const QString &param)
{
    if (param == QLatin1String("Server"))
        return QStringLiteral("Serwer");
    if (param == QLatin1String("Database"))
        return QStringLiteral("Baza danych");
    if (param == QLatin1String("User_Name"))
        return QStringLiteral("Użytkownik");
    return QStringLiteral("Hasło");
}

// The value of parameter `name` quoted for the driver; throws DatabaseError
// when the driver cannot be given it unchanged. The message never holds the
// value (it may be the password).
QString quotedParam(const QString &driver, const QStringList &params, const QString &name)
{
    const QString value = Connection::paramValue(params, name);
    if (!isFreeTds(driver))
        return braced(value);
    const QString refusal = freeTdsRefusal(value);
    if (!refusal.isEmpty()) {
        throw DatabaseError(
            QStringLiteral("Wartości pola „%1” nie można przekazać sterownikowi ODBC %2 bez "
                           "zmian: %3. Połączenie nie zostało nawiązane; zmień tę wartość.")
                .arg(fieldLabel(name), driver, refusal));
    }
    return QLatin1Char('{') + value + QLatin1Char('}');
}

// PRELOGIN encryption answers of a server.
constexpr int kEncryptNotSupported = 2;

// Asks a SQL Server ("host" or "host,port") in a PRELOGIN exchange whether it
// offers encryption; returns its answer, or -1 when it cannot be learnt (a
// named instance, no answer within the time-out). No login is sent.
int serverEncryptionAnswer(const QString &server, int timeoutMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(server);
    Q_UNUSED(timeoutMs);
    return -1;
#else
    if (server.contains(QLatin1Char('\\')))
        return -1;
    const int comma = server.indexOf(QLatin1Char(','));
    const QByteArray host = server.left(comma).trimmed().toUtf8();
    const QByteArray port =
        comma >= 0 ? server.mid(comma + 1).trimmed().toUtf8() : QByteArray("1433");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
        return -1;
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          found->ai_protocol);
    // One time limit for the whole exchange.
    const QDeadlineTimer deadline(timeoutMs);
    auto wait = [&](short events) {
        pollfd p{fd, events, 0};
        return poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime()))) == 1 &&
               (p.revents & events);
    };
    int answer = -1;
    if (fd >= 0 && (connect(fd, found->ai_addr, found->ai_addrlen) == 0 ||
                    (errno == EINPROGRESS && wait(POLLOUT)))) {
        // Options: version (6 bytes at 11), encryption (1 byte at 17, "on").
        const unsigned char body[] = {0x00, 0x00, 11, 0x00, 6, 0x01, 0x00, 17, 0x00,
                                      1,    0xFF, 0,  0,    0, 0,    0,    0,  1};
        QByteArray packet("\x12\x01\x00\x00\x00\x00\x01\x00", 8);
        packet.append(reinterpret_cast<const char *>(body), sizeof body);
        packet[3] = char(packet.size());
        QByteArray reply;
        if (send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size()) {
            char buffer[512];
            while (reply.size() < 8 || reply.size() < ((uchar(reply[2]) << 8) | uchar(reply[3]))) {
                if (!wait(POLLIN))
                    break;
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, int(n));
            }
        }
        const QByteArray options = reply.mid(8);
        for (int i = 0; i + 4 < options.size() && uchar(options[i]) != 0xFF; i += 5) {
            const int offset = (uchar(options[i + 1]) << 8) | uchar(options[i + 2]);
            const int length = (uchar(options[i + 3]) << 8) | uchar(options[i + 4]);
            if (uchar(options[i]) == 0x01 && length >= 1 && offset < options.size())
                answer = uchar(options[offset]);
        }
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(found);
    return answer;
#endif
}

// Removes the password from a driver's message, should the driver ever echo it.
// Only where the password stands as a value of its own (not inside a longer
// word) is it masked: a password "x" leaves "Timeout expired" as it is.
QString scrubbed(QString text, const QString &password)
{
    if (password.isEmpty())
        return text.trimmed();
    auto partOfWord = [&text](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
    };
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(password, from);
        if (at < 0)
            break;
        const qsizetype end = at + password.size();
        const bool standsAlone = !(password.front().isLetterOrNumber() && partOfWord(at - 1)) &&
                                 !(password.back().isLetterOrNumber() && partOfWord(end));
        if (standsAlone) {
            text.replace(at, password.size(), QLatin1String("***"));
            from = at + 3;
        } else {
            from = at + 1;
        }
    }
    return text.trimmed();
}

} // namespace

struct Connection::Private {
    QStringList params;
    QString odbcDriver = Connection::defaultOdbcDriver();
    int loginTimeout = 15;
    Encryption encryption = Encryption::Require;
    QString name;
    bool connected = false;
    Dialect dialect = Dialect::TSql;
    QList<Dataset *> pending;
};

Connection::Connection(QObject *parent) : QObject(parent), d(new Private)
{
    d->name = QStringLiteral("zorvik_db_%1").arg(connectionCounter.fetchAndAddOrdered(1));
}

Connection::~Connection()
{
    close();
    delete d;
}

void Connection::setParams(const QStringList &lines)
{
    close();
    d->params = lines;
}

QStringList Connection::params() const
{
    return d->params;
}

bool Connection::connected() const
{
    return d->connected;
}

QString Connection::paramValue(const QStringList &params, const QString &name)
{
    for (const QString &line : params) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

QString Connection::defaultOdbcDriver()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ODBC Driver 17 for SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

QString Connection::odbcConnectionString(const QString &driver, const QStringList &params,
                                         Encryption encryption)
{
    QStringList attrs;
    attrs << QStringLiteral("DRIVER=") + braced(driver);
    attrs << QStringLiteral("SERVER=") + quotedParam(driver, params, QStringLiteral("Server"));
    attrs << QStringLiteral("DATABASE=") + quotedParam(driver, params, QStringLiteral("Database"));
    const bool trusted = paramValue(params, QStringLiteral("OSAuthent"))
                             .compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    if (trusted) {
        // The server checks the account that runs the program; the SQL login
        // fields stay out of the string.
        attrs << QStringLiteral("Trusted_Connection=Yes");
    } else {
        attrs << QStringLiteral("UID=") + quotedParam(driver, params, QStringLiteral("User_Name"));
        attrs << QStringLiteral("PWD=") + quotedParam(driver, params, QStringLiteral("Password"));
    }
    if (isFreeTds(driver)) {
        // Without a fixed protocol version the login timeout does not bound a
        // server that accepts and never answers; without the client character
        // set Polish letters reach the server as other letters.
        attrs << QStringLiteral("TDS_Version=7.4");
        attrs << QStringLiteral("ClientCharset=UTF-8");
        // FreeTDS checks the server's certificate only against a CA file named
        // in freetds.conf; none is named here, as none is by default.
        attrs << (encryption == Encryption::Require   ? QStringLiteral("Encryption=require")
                  : encryption == Encryption::Request ? QStringLiteral("Encryption=request")
                                                      : QStringLiteral("Encryption=off"));
    } else {
        // Microsoft's drivers encrypt at least the login whatever is asked;
        // "yes" encrypts everything and checks the server's certificate.
        attrs << (encryption == Encryption::Require ? QStringLiteral("Encrypt=yes")
                                                    : QStringLiteral("Encrypt=no"));
    }
    return attrs.join(QLatin1Char(';')) + QLatin1Char(';');
}

void Connection::open()
{
    if (d->connected)
        return;
    if (beforeConnect)
        beforeConnect();

    const QString server = paramValue(d->params, QStringLiteral("Server"));
    const QString password = paramValue(d->params, QStringLiteral("Password"));
    if (QSqlDatabase::contains(d->name))
        QSqlDatabase::removeDatabase(d->name);

    QString message;
    QString details;
    {
        QSqlDatabase db;
        if (isSqliteServer(server)) {
            const QString path = server.mid(kSqlitePrefix.size());
            const QFileInfo info(path);
            if (path.isEmpty() || !info.exists() || !info.isFile()) {
                throw DatabaseError(QStringLiteral("Plik bazy danych nie istnieje: %1").arg(path),
                                    QStringLiteral("Serwer: %1").arg(server));
            }
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            if (db.open()) {
                // mode=rw: the file is opened for writing but never created.
                QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
                uri.setQuery(QStringLiteral("mode=rw"));
                QSqlQuery attach(db);
                attach.prepare(QStringLiteral("ATTACH DATABASE ? AS cdn"));
                attach.addBindValue(uri.toString(QUrl::FullyEncoded));
                if (attach.exec()) {
                    d->dialect = Dialect::Sqlite;
                    d->connected = true;
                    return;
                }
                message = QStringLiteral("Nie można otworzyć pliku bazy danych %1: %2")
                              .arg(path, attach.lastError().text());
            } else {
                message = db.lastError().text();
            }
            details = QStringLiteral("Serwer: %1").arg(server);
            db.close();
        } else {
            const QString connectionString =
                odbcConnectionString(d->odbcDriver, d->params, d->encryption);
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), d->name);
            db.setDatabaseName(connectionString);
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(d->loginTimeout));
            bool ok = false;
            QElapsedTimer attempt;
            attempt.start();
            {
                BusyCursor busy;
                ok = db.open();
            }
            if (ok) {
                d->dialect = Dialect::TSql;
                d->connected = true;
                return;
            }
            const QSqlError error = db.lastError();
            message = connectFailureText(
                server, paramValue(d->params, QStringLiteral("Database")),
                scrubbed(error.databaseText().isEmpty() ? error.text() : error.databaseText(),
                         password));
            // FreeTDS says only that the connection failed when the server
            // does not offer the encryption required; ask the server itself,
            // within what is left of the login time-out (a server that
            // accepts and never answers costs one time-out, not two).
            const qint64 leftMs = qint64(d->loginTimeout) * 1000 - attempt.elapsed();
            if (d->encryption == Encryption::Require && leftMs >= 100 && isFreeTds(d->odbcDriver) &&
                serverEncryptionAnswer(server, int(leftMs)) == kEncryptNotSupported) {
                message = QStringLiteral("Serwer %1 nie obsługuje szyfrowania połączenia, a "
                                         "ustawienia wymagają szyfrowania. Dane logowania nie "
                                         "zostały wysłane.")
                              .arg(server);
            }
            details =
                scrubbed(QStringLiteral("Serwer: %1\nBaza danych: %2\nSterownik ODBC: %3\n%4 %5")
                             .arg(server, paramValue(d->params, QStringLiteral("Database")),
                                  d->odbcDriver, error.driverText(), error.nativeErrorCode()),
                         password);
        }
    }
    QSqlDatabase::removeDatabase(d->name);
    if (message.isEmpty())
        message = QStringLiteral("Nie można połączyć się z bazą danych");
    throw DatabaseError(message, details);
}

void Connection::checkLink()
{
    if (!d->connected || d->dialect == Dialect::Sqlite)
        return;
    QSqlDatabase db = database();
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    if (!probe.exec(QStringLiteral("select 1")))
        close();
}

void Connection::inTransaction(const std::function<void()> &work)
{
    open();
    QSqlDatabase db = database();
    if (!db.transaction()) {
        const DatabaseError error(db.lastError().text());
        checkLink();
        throw error;
    }
    try {
        work();
        if (!db.commit())
            throw DatabaseError(db.lastError().text());
    } catch (...) {
        db.rollback();
        checkLink();
        throw;
    }
}

void Connection::close()
{
    if (!d->connected)
        return;
    d->connected = false;
    emit closed();
    {
        QSqlDatabase db = QSqlDatabase::database(d->name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(d->name);
}

Dialect Connection::dialect() const
{
    if (d->connected)
        return d->dialect;
    return isSqliteServer(paramValue(d->params, QStringLiteral("Server"))) ? Dialect::Sqlite
                                                                           : Dialect::TSql;
}

QSqlDatabase Connection::database() const
{
    prepareForStatement(nullptr);
    return QSqlDatabase::database(d->name, false);
}

void Connection::prepareForStatement(Dataset *requester) const
{
    if (d->pending.isEmpty() || dialect() == Dialect::Sqlite)
        return;
    // Completing a result takes its dataset off the list.
    const QList<Dataset *> pending = d->pending;
    for (Dataset *dataset : pending) {
        if (dataset != requester)
            dataset->completePending();
    }
}

void Connection::addPending(Dataset *dataset)
{
    if (!d->pending.contains(dataset))
        d->pending.append(dataset);
}

void Connection::removePending(Dataset *dataset)
{
    d->pending.removeAll(dataset);
}

void Connection::setOdbcDriver(const QString &name)
{
    d->odbcDriver = name;
}

QString Connection::odbcDriver() const
{
    return d->odbcDriver;
}

void Connection::setLoginTimeout(int seconds)
{
    d->loginTimeout = seconds;
}

int Connection::loginTimeout() const
{
    return d->loginTimeout;
}

void Connection::setEncryption(Encryption encryption)
{
    d->encryption = encryption;
}

Encryption Connection::encryption() const
{
    return d->encryption;
}

bool Connection::encryptionFromText(const QString &text, Encryption *encryption)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("require"))
        *encryption = Encryption::Require;
    else if (word == QLatin1String("request"))
        *encryption = Encryption::Request;
    else if (word == QLatin1String("off"))
        *encryption = Encryption::Off;
    else
        return false;
    return true;
}

ConnectionCheck checkConnection(const QStringList &params, const QString &odbcDriver,
                                int loginTimeoutSeconds, Encryption encryption)
{
    Connection connection;
    connection.setOdbcDriver(odbcDriver);
    connection.setEncryption(encryption);
    connection.setLoginTimeout(loginTimeoutSeconds);
    connection.setParams(params);
    ConnectionCheck check;
    try {
        connection.open();
        check.ok = true;
    } catch (const DatabaseError &e) {
        check.message = e.message();
    } catch (const std::exception &e) {
        check.message = QString::fromUtf8(e.what());
    }
    connection.close();
    return check;
}

} // namespace db
