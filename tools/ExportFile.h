#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tools
{

// One CSV cell as spreadsheets read it: a cell that begins with =, +, - or @
// is kept as text by a leading apostrophe (so no formula runs when the file
// is opened); a cell holding a semicolon, a quote or a line break is quoted.
QString csvCell(const QString &text);
// The rows as a CSV file: UTF-8 with a byte order mark, cells separated by
// semicolons, lines ended by CR LF.
QByteArray csvDocument(const QList<QStringList> &rows);

// Writes the whole file or nothing: through a temporary file beside it that
// replaces the old one only when complete. On failure returns false and sets
// `error` to a Polish sentence naming the file and the reason.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error);

} // namespace tools
