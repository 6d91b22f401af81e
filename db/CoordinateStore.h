#pragma once

#include "db/Statement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <memory>

class QSqlQuery;

namespace db
{

class Connection;

// Stores the coordinates of many partners in few transactions. Each commit
// costs a write to disk (or a round trip to the server), which dominates when
// thousands of partners are stored one after another; so the stores are
// grouped, a group committed once it holds `maxPartners` partners or is
// `maxMs` old, whichever comes first (commitIfDue), and at the end (commit).
// Inside a group each partner's two rows stand between a savepoint and its
// release: a partner whose rows fail is rolled back alone, so every partner
// has both rows or neither, whenever the process ends. A process killed
// loses at most the open group. The statements are prepared once and bound
// for each partner.
//
// The rule for each partner is storeCoordinates()'s: one row per
// definition afterwards, updated when present, inserted when missing.
class GroupedCoordinateStore
{
  public:
    GroupedCoordinateStore(Connection &connection, const QString &attrIdN, const QString &attrIdE,
                           int maxPartners = 500, int maxMs = 1000);
    // Commits what is open; an error then is swallowed (call commit() to see it).
    ~GroupedCoordinateStore();
    GroupedCoordinateStore(const GroupedCoordinateStore &) = delete;
    GroupedCoordinateStore &operator=(const GroupedCoordinateStore &) = delete;

    // Stores one partner's pair in the open group (opening one). Throws
    // DatabaseError when that partner's rows could not be stored; they are
    // then rolled back and the group goes on. An error that leaves the group
    // itself unusable rolls the whole group back and is thrown as well, with
    // groupLost() true.
    void store(const QString &partnerId, const QString &latitude, const QString &longitude);
    // Commits the open group when it is full or old enough.
    void commitIfDue();
    // Commits the open group now. Throws DatabaseError when the commit fails
    // (the group is then rolled back).
    void commit();
    // Partners stored and committed so far.
    int committed() const { return m_committed; }
    // Partners stored in the open group, not yet committed.
    int pending() const { return m_pending; }
    // True after an error that rolled back a whole group.
    bool groupLost() const { return m_groupLost; }

  private:
    QSqlQuery &prepared(const Statement &statement);
    void run(const Statement &statement, QSqlQuery **query = nullptr);
    void begin();
    void rollbackGroup();

    Connection &m_connection;
    QString m_attrIdN;
    QString m_attrIdE;
    int m_maxPartners;
    int m_maxMs;
    bool m_open = false;
    bool m_groupLost = false;
    int m_pending = 0;
    int m_committed = 0;
    QElapsedTimer m_age;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries; // by statement text
};

} // namespace db
