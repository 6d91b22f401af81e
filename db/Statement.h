#pragma once

#include <QList>
#include <QStringList>
#include <QVariantList>

namespace db
{

enum class Dialect;

// One named statement: its T-SQL text and its SQLite text, as lines, side by
// side, with the values that are bound to its "?" placeholders, in order.
struct Statement {
    QStringList tsql;
    QStringList sqlite;
    QVariantList values;

    const QStringList &lines(Dialect dialect) const;
    // The lines joined by line breaks, each ended by one.
    QString text(Dialect dialect) const;
};

// Statements run one after another.
using Batch = QList<Statement>;

} // namespace db
