/*
 * Picks a statement's SQLite lines for Dialect::Sqlite and its T-SQL lines for any other dialect,
 * and joins the chosen lines into one text.
 */
#include "db/Statement.h"

#include "db/Connection.h"

namespace db
{

const QStringList &Statement::lines(Dialect dialect) const
{
    return dialect == Dialect::Sqlite ? sqlite : tsql;
}

QString Statement::text(Dialect dialect) const
{
    QString result;
    for (const QString &line : lines(dialect)) {
        result += line;
        result += QLatin1Char('\n');
    }
    return result;
}

} // namespace db
