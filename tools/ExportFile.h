#pragma once

#include "text/Csv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace tools
{

// The program's CSV writer (text/Csv.h) under the names the lists were
// written against.
inline QString csvCell(const QString &text)
{
    return csv::cell(text);
}
inline QByteArray csvDocument(const QList<QStringList> &rows)
{
    return csv::document(rows);
}

// Writes the whole file or nothing: through a temporary file beside it that
// replaces the old one only when complete. On failure returns false and sets
// `error` to a Polish sentence naming the file and the reason.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error);
// The same with the file written piece by piece by `write` into the open
// device; `write` returns false when a write failed.
bool writeFileAtomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                         QString *error);

} // namespace tools
