/*
 * Groups the storing of many partners' coordinate pairs into few transactions on one connection.
 * The first store opens a transaction through begin. Each store wraps its row check and its update
 * or insert of both definitions in a savepoint, and counts the partner only after the release.
 * commitIfDue and commit end the group and add it to m_committed, while rollbackGroup discards the
 * whole group on an error it cannot survive. Prepared queries are cached by statement text and
 * rebound per partner.
 */
#include "db/CoordinateStore.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/StatementRun.h"
#include "db/Statements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace db
{

// Clamped so that a group holds at least one partner; with maxMs 0 every commitIfDue commits the
// open group.
GroupedCoordinateStore::GroupedCoordinateStore(Connection &connection, const QString &attrIdN,
                                               const QString &attrIdE, int maxPartners, int maxMs)
    : m_connection(connection), m_attrIdN(attrIdN), m_attrIdE(attrIdE),
      m_maxPartners(qMax(1, maxPartners)), m_maxMs(qMax(0, maxMs))
{
}

GroupedCoordinateStore::~GroupedCoordinateStore()
{
    try {
        commit();
    } catch (const DatabaseError &) {
        // Rolled back; whoever needed to know called commit() first.
    }
}

QSqlQuery &GroupedCoordinateStore::prepared(const Statement &statement)
{
    const QString text = statement.text(m_connection.dialect());
    // Looked up by text, so each distinct statement is prepared once and later partners differ
    // only in the values bound by position.
    auto it = m_queries.find(text);
    if (it == m_queries.end()) {
        auto query = std::make_shared<QSqlQuery>(m_connection.database());
        query->setForwardOnly(true);
        if (!query->prepare(text))
            throw detail::statementError(query->lastError(), text);
        it = m_queries.insert(text, query);
    }
    return *it.value();
}

void GroupedCoordinateStore::run(const Statement &statement, QSqlQuery **out)
{
    if (statement.lines(m_connection.dialect()).isEmpty())
        return; // no such statement in this dialect
    QSqlQuery &query = prepared(statement);
    for (int i = 0; i < statement.values.size(); ++i)
        query.bindValue(i, statement.values.at(i));
    if (!query.exec())
        throw detail::statementError(query.lastError(), statement.text(m_connection.dialect()));
    // With out set, the caller gets the query with its rows still unread and must finish it;
    // otherwise the result is released at once.
    if (out)
        *out = &query;
    else
        query.finish();
}

void GroupedCoordinateStore::begin()
{
    if (m_open)
        return;
    m_connection.open();
    QSqlDatabase db = m_connection.database();
    if (!db.transaction()) {
        // The error text is taken before checkLink, which may close the connection.
        const DatabaseError error(db.lastError().text());
        m_connection.checkLink();
        throw error;
    }
    m_open = true;
    m_pending = 0;
    m_age.start();
}

void GroupedCoordinateStore::rollbackGroup()
{
    // Dropped first, so no prepared statement stays open when the transaction is rolled back; the
    // next group prepares its statements again.
    m_queries.clear();
    if (m_open) {
        m_connection.database().rollback();
        m_open = false;
    }
    m_pending = 0;
    m_groupLost = true;
    m_connection.checkLink();
}

void GroupedCoordinateStore::store(const QString &partnerId, const QString &latitude,
                                   const QString &longitude)
{
    // Built first: an unusable id fails before anything starts.
    const Statement rowsQuery = sql::partnerCoordinateRowsQuery(m_attrIdN, m_attrIdE, partnerId);
    const Batch updates =
        sql::coordinateUpdate(m_attrIdN, m_attrIdE, partnerId, latitude, longitude);
    const Batch inserts =
        sql::plainCoordinateInsert(m_attrIdN, m_attrIdE, partnerId, latitude, longitude);
    const qlonglong idN = sql::idValue(m_attrIdN).toLongLong();
    const qlonglong idE = sql::idValue(m_attrIdE).toLongLong();

    begin();
    try {
        run(sql::coordinateSavepoint());
    } catch (const DatabaseError &) {
        rollbackGroup();
        throw;
    }
    try {
        QSqlQuery *rows = nullptr;
        run(rowsQuery, &rows);
        bool haveN = false;
        bool haveE = false;
        // The column is looked up once by name; each row's definition id then sets the flag of the
        // matching coordinate.
        const int column = rows->record().indexOf(QStringLiteral("KnA_DeAId"));
        while (rows->next()) {
            const qlonglong id = rows->value(column).toLongLong();
            haveN = haveN || id == idN;
            haveE = haveE || id == idE;
        }
        rows->finish();
        // An existing row (or every duplicate of it) is updated, a missing one inserted.
        run(haveN ? updates.at(0) : inserts.at(0));
        run(haveE ? updates.at(1) : inserts.at(1));
        run(sql::coordinateSavepointRelease());
    } catch (const DatabaseError &) {
        try {
            // Undoes only this partner's rows; partners stored earlier in the group stay pending.
            run(sql::coordinateSavepointRollback());
            run(sql::coordinateSavepointRelease());
        } catch (const DatabaseError &) {
            // The group itself cannot go on: none of it is kept.
            rollbackGroup();
        }
        throw;
    }
    // Counted only after the savepoint was released, so m_pending holds just the partners whose
    // two rows are both stored.
    ++m_pending;
}

void GroupedCoordinateStore::commitIfDue()
{
    // For example, with the defaults a group commits at its 500th partner, or at the first call
    // made a second or more after it began.
    if (m_open && (m_pending >= m_maxPartners || m_age.elapsed() >= m_maxMs))
        commit();
}

void GroupedCoordinateStore::commit()
{
    if (!m_open)
        return;
    // Statements still prepared would keep the engine's statements open.
    for (const auto &query : std::as_const(m_queries))
        query->finish();
    QSqlDatabase db = m_connection.database();
    if (!db.commit()) {
        const DatabaseError error(db.lastError().text());
        rollbackGroup();
        throw error;
    }
    m_open = false;
    m_committed += m_pending;
    m_pending = 0;
}

} // namespace db
