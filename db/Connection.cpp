#include "db/Connection.h"

#include "db/BusyCursor.h"
#include "db/Dataset.h"
#include "db/DbError.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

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

bool isFreeTds(const QString &driver)
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// Removes the password from a driver's message, should the driver ever echo it.
QString scrubbed(QString text, const QString &password)
{
    if (!password.isEmpty())
        text.replace(password, QLatin1String("***"));
    return text.trimmed();
}

} // namespace

struct Connection::Private {
    QStringList params;
    QString odbcDriver = Connection::defaultOdbcDriver();
    int loginTimeout = 15;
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

QString Connection::odbcConnectionString(const QString &driver, const QStringList &params)
{
    QStringList attrs;
    attrs << QStringLiteral("DRIVER=") + braced(driver);
    attrs << QStringLiteral("SERVER=") + braced(paramValue(params, QStringLiteral("Server")));
    attrs << QStringLiteral("DATABASE=") + braced(paramValue(params, QStringLiteral("Database")));
    const bool trusted = paramValue(params, QStringLiteral("OSAuthent"))
                             .compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    if (trusted) {
        // The server checks the account that runs the program; the SQL login
        // fields stay out of the string.
        attrs << QStringLiteral("Trusted_Connection=Yes");
    } else {
        attrs << QStringLiteral("UID=") + braced(paramValue(params, QStringLiteral("User_Name")));
        attrs << QStringLiteral("PWD=") + braced(paramValue(params, QStringLiteral("Password")));
    }
    if (isFreeTds(driver)) {
        // Without a fixed protocol version the login timeout does not bound a
        // server that accepts and never answers; without the client character
        // set Polish letters reach the server as other letters.
        attrs << QStringLiteral("TDS_Version=7.4");
        attrs << QStringLiteral("ClientCharset=UTF-8");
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
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), d->name);
            db.setDatabaseName(odbcConnectionString(d->odbcDriver, d->params));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(d->loginTimeout));
            bool ok = false;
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
            message = scrubbed(error.databaseText().isEmpty() ? error.text() : error.databaseText(),
                               password);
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

ConnectionCheck checkConnection(const QStringList &params, const QString &odbcDriver,
                                int loginTimeoutSeconds)
{
    Connection connection;
    connection.setOdbcDriver(odbcDriver);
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
