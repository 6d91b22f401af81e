#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace db
{

enum class Dialect { TSql, Sqlite };

// Encryption of a SQL Server connection. Require: the whole connection is
// encrypted, and a server that does not offer encryption is refused before
// the login (and so the password) is sent. Request: encrypted when the server
// offers it, otherwise only the login or nothing. Off: nothing is encrypted
// unless the server insists on it.
enum class Encryption { Require, Request, Off };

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
    // Called after a statement failed: when a SQL Server connection can no
    // longer reach its server (the link is gone), it is closed, so that the
    // next statement connects afresh instead of failing on the dead link.
    void checkLink();
    // Runs `work` in one transaction (connecting first): committed when it
    // ends, rolled back on any error, which is then thrown on; a failed
    // statement also has the link checked (checkLink).
    void inTransaction(const std::function<void()> &work);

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

    // Encryption of SQL Server connections; Require by default. Takes effect
    // at the next connection.
    void setEncryption(Encryption encryption);
    Encryption encryption() const;
    // "require", "request" or "off" (case-insensitive, blanks ignored) as an
    // Encryption; false for any other text.
    static bool encryptionFromText(const QString &text, Encryption *encryption);

    // The ODBC connection string for SQL Server parameters. Every value is
    // brace-quoted so that no value can add an attribute: for Microsoft's
    // drivers a "}" inside is doubled; the FreeTDS driver does not undo that
    // doubling (a value ends at the first "}" followed by ";"), so for it the
    // value goes unchanged, and a value it cannot take unchanged (one holding
    // "};", a NUL, or a "}" with an "=" after it, which the driver manager
    // would read as an attribute) throws DatabaseError rather than sending
    // another value. It holds the password: it is never logged or shown.
    static QString odbcConnectionString(const QString &driver, const QStringList &params,
                                        Encryption encryption = Encryption::Require);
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
                                int loginTimeoutSeconds,
                                Encryption encryption = Encryption::Require);

} // namespace db
