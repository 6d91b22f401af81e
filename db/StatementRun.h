#pragma once

// How a dataset and a row stream run a statement through Qt SQL: shared by
// the two, not part of the library's interface.

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

namespace db::detail
{

DatabaseError statementError(const QSqlError &error, const QString &sql);
// Prepares, binds and runs one statement (its text `sql`) for forward
// reading. On failure the connection's link is checked and the statement's
// error thrown.
std::unique_ptr<QSqlQuery> execute(Connection &connection, const QSqlDatabase &db,
                                   const Statement &statement, const QString &sql);
QStringList fieldNamesOf(const QSqlQuery &query);
// Lower-case name -> column; the first of equal names wins.
QHash<QString, int> columnsByName(const QStringList &names);
// True when a SQL Server result's values are to be read through the driver
// manager (db/OdbcApi): Qt's ODBC driver reads a long text (NVARCHAR(MAX))
// through FreeTDS as empty. Only results of texts and whole numbers, whose
// text the driver gives as Qt would.
bool readsWhole(const QSqlQuery &query);

} // namespace db::detail
