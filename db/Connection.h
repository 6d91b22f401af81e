#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace db
{

enum class Dialect { TSql, Sqlite };

class Dataset;

// The program's one database connection (ADConnection1). Its parameters are
// "Name=Value" lines (DriverID, Server, Database, User_Name, Password,
// OSAuthent). It opens itself when a dataset needs it; beforeConnect runs just
// before every connection attempt so the caller can rebuild the parameters.
// A server name of the form "sqlite:PATH" opens the SQLite file PATH and
// attaches it as the schema "cdn"; anything else is SQL Server through ODBC.
class Connection : public QObject
{
    Q_OBJECT
  public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    // Replaces the whole parameter list; an open connection is closed first.
    void setParams(const QStringList &lines);
    QStringList params() const;

    // Runs just before every connection attempt (ADConnection1BeforeConnect).
    std::function<void()> beforeConnect;

    bool connected() const;
    // Connects unless connected; throws DatabaseError on failure.
    void open();
    void close();

    // The dialect of the open connection (or of the current parameters).
    Dialect dialect() const;
    // The handle statements run on. Whoever takes it is about to run one (a
    // dataset, a transaction), so pending results are dealt with first, as
    // prepareForStatement(nullptr) does.
    QSqlDatabase database() const;

    // Called before any statement runs on the connection. A SQL Server
    // connection (ODBC, no MARS) runs nothing while another statement's rows
    // are pending, so every dataset other than `requester` with a pending
    // result reads the rest of its rows first. SQLite reads a result while
    // other statements run, so there pending results stay pending.
    void prepareForStatement(Dataset *requester) const;

    // The ODBC driver used for SQL Server ("FreeTDS" on Linux by default).
    void setOdbcDriver(const QString &name);
    QString odbcDriver() const;
    // "FreeTDS" on Linux and macOS, "ODBC Driver 17 for SQL Server" on Windows.
    static QString defaultOdbcDriver();

    // Seconds the SQL Server login may take (SQL_ATTR_LOGIN_TIMEOUT); 15 by default.
    void setLoginTimeout(int seconds);
    int loginTimeout() const;

    // The ODBC connection string for SQL Server parameters: every value
    // brace-quoted, a "}" doubled, so no value can add an attribute. It holds
    // the password: it is never logged or shown.
    static QString odbcConnectionString(const QString &driver, const QStringList &params);
    // The value of parameter `name` (case-insensitive): the text after the
    // first "=" of its line.
    static QString paramValue(const QStringList &params, const QString &name);

  signals:
    void closed();

  private:
    friend class Dataset;
    // Datasets whose last statement's rows are not all read yet.
    void addPending(Dataset *dataset);
    void removePending(Dataset *dataset);

    struct Private;
    Private *d;
};

// The outcome of a trial connection.
struct ConnectionCheck {
    bool ok = false;
    QString message; // the server's (or driver's) error when not ok
};

// Opens a connection of its own with these parameters and closes it again,
// so that settings can be tried without touching the program's connection.
// Safe on any thread (the connection lives and ends on the calling thread).
ConnectionCheck checkConnection(const QStringList &params, const QString &odbcDriver,
                                int loginTimeoutSeconds);

} // namespace db
