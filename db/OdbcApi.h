#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace db::odbc
{

// A few calls of the ODBC driver manager, for what Qt's ODBC driver does not
// do: reading long texts whole, and learning which library a registered
// driver is. Resolved at run time from the driver manager Qt's driver loads
// (unixODBC's libodbc, odbc32 on Windows), so no ODBC headers are needed to
// build.

// True when the driver manager could be loaded.
bool available();

// The text of column `column` (0-based) of the current row of the statement
// `statementHandle` (QSqlResult::handle() of a QODBC result), read in pieces
// through SQLGetData until its end: a NVARCHAR(MAX) value of any length.
// Columns must be read in order. Sets `isNull` for NULL. Throws DatabaseError
// when the driver cannot give the value (never an empty text instead).
QString readText(const QVariant &statementHandle, int column, bool *isNull);

// The library file the driver manager loads for the driver registered as
// `name` (its "Driver" attribute in odbcinst.ini); empty when not registered
// or not known.
QString driverLibrary(const QString &name);

} // namespace db::odbc
