#pragma once

#include "db/Connection.h"
#include "db/Statement.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QSqlQuery;

namespace db
{

// A query on the one connection (ADQuery1, Qinsert): holds its SQL, opens
// (connecting first when needed), moves between the rows and reads fields by
// name, case-insensitively, NULL read as empty text.
//
// Rows are read as they are needed: open() runs the statements and leaves the
// result of the last one pending; moving, reading a field, the row count and
// the filter read as far as they must (last() and recordCount() read all).
// Rows once read stay in memory, so moving back costs nothing. Before another
// statement runs on a SQL Server connection, a pending result is read to the
// end (Connection::prepareForStatement); closing drops it unread. On SQLite a
// result with unread rows stays pending beside other statements; until it is
// read to the end or closed it holds a read lock on the file, which keeps
// other programs (not this connection) from writing to it.
class Dataset
{
  public:
    explicit Dataset(Connection *connection);
    ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    Connection *connection() const;

    // Replaces the SQL; an open dataset is closed first.
    void setSql(const Batch &batch);
    void setSql(const Statement &statement) { setSql(Batch{statement}); }
    const Batch &sql() const;
    // The SQL lines as the current dialect runs them.
    QStringList sqlLines() const;

    // Opens: runs the statements in order; the rows of the last one are read
    // when needed. Nothing happens when open. Throws DatabaseError when a
    // statement fails to run; an error while reading rows is thrown by the
    // call that needed them.
    void open();
    void close();
    bool active() const;
    // Runs the statements in order, keeping no rows. Throws DatabaseError.
    void execSql();
    // Closes and opens again.
    void refresh();
    // Rows changed by the last statement run by open() or execSql(); -1 when unknown.
    int rowsAffected() const;

    // Moving works as the original data-access layer did: first() makes the
    // first row current (bof() true); next() on the last row leaves it current
    // and sets eof(); last() makes the last row current and sets eof() too.
    void first();
    void next();
    void last();
    bool eof() const; // at the end (also when empty)
    bool bof() const;
    int recordCount() const; // rows visible through the filter
    // Reads up to `count` more rows of the result, so that a caller can keep
    // the windows alive while a long result is read; false once all are read.
    bool fetchMore(int count);
    int recNo() const; // 0-based index of the current row, -1 when none
    void moveTo(int recNo);

    QStringList fieldNames() const;
    bool hasField(const QString &name) const;
    // Value of the current row; throws DatabaseError when there is no such field.
    QString fieldByName(const QString &name) const;
    // The column of a field, for reading many rows quickly; throws
    // DatabaseError when there is no such field.
    int fieldIndex(const QString &name) const;
    // Value of the current row's column (from fieldIndex).
    QString fieldAt(int column) const;

    // Only the filter "FIELD is null" (the field is NULL) is understood; it
    // applies whenever the dataset is open and filtering is on. A filter on a
    // field the rows lack makes opening fail.
    void setFilter(const QString &filter);
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;

  private:
    friend class Connection;
    // Reads the rest of a pending result now, before another statement runs on
    // the connection; an error while reading is kept and thrown when the rows
    // past it are needed.
    void completePending();

    struct Private;
    Private *d;
};

} // namespace db
