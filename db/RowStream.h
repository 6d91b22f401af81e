#pragma once

#include "db/Statement.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlQuery;

namespace db
{

class Connection;

// Reads the rows of one statement front to back without keeping them, for a
// long result read once (the plot query, on a thread of its own).
//
// On the embedded engine the rows can be read through the engine's own
// interface on the handle Qt's driver opened. That is sound only where the
// driver uses the same engine library as this program: Debian's driver links
// the system's, while Qt's own builds (Windows among them) carry a copy of
// their own, and a second copy used on its handle is undefined behaviour. The
// build option ZORVIK_SQLITE_NATIVE (on by default on Linux) says which.
class RowStream
{
  public:
    enum class Path {
        Fastest, // the engine's own interface where it is built in, else Qt SQL
        QtSql,   // always Qt SQL's forward-only query
    };
    explicit RowStream(Connection *connection, Path path = Path::Fastest);
    // True when this build reads the embedded engine through its own interface.
    static bool nativeBuilt();
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    // Runs the statement (connecting first); throws DatabaseError.
    void open(const Statement &statement);
    // The column of a field; throws DatabaseError when there is no such field.
    int fieldIndex(const QString &name) const;
    // Moves to the next row; false at the end. Throws DatabaseError when
    // reading fails.
    bool next();
    // The current row's value (a null text for NULL).
    QString value(int column) const;
    // The same, read no further than its first `maxBytes` bytes of UTF-8
    // where the engine allows (a huge text is then not converted whole).
    QString value(int column, qsizetype maxBytes) const;
    // The current row's value as UTF-8 (what value() gives, converted), read
    // without a text in between where the engine allows.
    QByteArray utf8(int column) const;

  private:
    struct Native;
    Connection *m_connection;
    Path m_path;
    std::unique_ptr<QSqlQuery> m_query;
    std::unique_ptr<Native> m_native; // the embedded engine, read directly
    QString m_sql;
    QHash<QString, int> m_index; // lower-case name -> column
    int m_columns = 0;
    bool m_readWhole = false; // the values are read through the driver manager
    QStringList m_row;        // the current row's values, when so
};

} // namespace db
