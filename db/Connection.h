#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace db {

enum class Dialect { TSql, Sqlite };

// The program's one database connection (ADConnection1). Its parameters are
// "Name=Value" lines (DriverID, Server, Database, User_Name, Password,
// OSAuthent). It opens itself when a dataset needs it; beforeConnect runs just
// before every connection attempt so the caller can rebuild the parameters.
// A server name of the form "sqlite:PATH" opens the SQLite file PATH and
// attaches it as the schema "cdn"; anything else is SQL Server through ODBC.
class Connection : public QObject {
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
    QSqlDatabase database() const;

    // The ODBC driver used for SQL Server ("FreeTDS" on Linux by default).
    void setOdbcDriver(const QString &name);
    QString odbcDriver() const;

signals:
    void closed();

private:
    struct Private;
    Private *d;
};

} // namespace db
