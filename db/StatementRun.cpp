/*
 * Runs statements through Qt SQL for the dataset and the row stream. execute() prepares a
 * forward-only query, binds the values by position and runs the query under a busy cursor. On
 * failure it builds the error, asks the connection to check its link, and throws. fieldNamesOf and
 * columnsByName give the lookup from lower-case field name to column. readsWhole decides whether a
 * result is read through the ODBC driver manager instead of Qt's driver.
 */
#include "db/StatementRun.h"

#include "db/BusyCursor.h"
#include "db/OdbcApi.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

namespace db::detail
{

// The database's own message comes first, with Qt's text as the fallback. The details hold the
// driver text, the native code in parentheses and, after a blank line, the SQL.
DatabaseError statementError(const QSqlError &error, const QString &sql)
{
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.text().trimmed();
    QString details = error.driverText();
    if (!error.nativeErrorCode().isEmpty())
        details += QStringLiteral(" (%1)").arg(error.nativeErrorCode());
    details += QStringLiteral("\n\n") + sql;
    return DatabaseError(message, details);
}

std::unique_ptr<QSqlQuery> execute(Connection &connection, const QSqlDatabase &db,
                                   const Statement &statement, const QString &sql)
{
    auto query = std::make_unique<QSqlQuery>(db);
    // Set before the query runs, so the driver need not keep rows already read.
    query->setForwardOnly(true);
    bool ok = query->prepare(sql);
    if (ok) {
        for (const QVariant &value : statement.values)
            query->addBindValue(value);
        BusyCursor busy;
        ok = query->exec();
    }
    if (!ok) {
        // The error is built before the query is released, because it is read from the query.
        const DatabaseError error = statementError(query->lastError(), sql);
        query.reset();
        connection.checkLink();
        throw error;
    }
    return query;
}

QStringList fieldNamesOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    QStringList names;
    for (int c = 0; c < record.count(); ++c)
        names << record.fieldName(c);
    return names;
}

QHash<QString, int> columnsByName(const QStringList &names)
{
    QHash<QString, int> index;
    for (int c = 0; c < names.size(); ++c)
        if (!index.contains(names.at(c).toLower()))
            index.insert(names.at(c).toLower(), c);
    return index;
}

bool readsWhole(const QSqlQuery &query)
{
    // A result is read whole only when the driver manager is loaded and the result has a handle.
    if (!odbc::available() || !query.driver() || !query.result() ||
        !query.result()->handle().isValid())
        return false;
    const QSqlRecord record = query.record();
    for (int c = 0; c < record.count(); ++c) {
        switch (record.field(c).metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        // A column of any other type, such as double, date or binary, leaves the whole result to
        // Qt's driver.
        default:
            return false;
        }
    }
    return true;
}

} // namespace db::detail
