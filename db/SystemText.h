#pragma once

#include <QString>

class QFileDevice;

// Polish wording for what the system and the database driver report in
// English. Plain functions: the callers put them into their own messages.
namespace db
{

// Why a file operation failed, in Polish: the common system reasons ("No such
// file or directory", "Permission denied", a full disk …) translated, any
// other reason as the system gave it (Windows gives it in the system's
// language already).
QString fileErrorText(const QFileDevice &file);
QString systemErrorText(const QString &systemText);

// A connection that failed: a Polish sentence that says what failed and what
// to check in Konfiguracja, then, after a blank line, the driver's own text.
QString connectFailureText(const QString &server, const QString &database,
                           const QString &driverText);

} // namespace db
