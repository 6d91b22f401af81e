#pragma once

#include "db/DbError.h"

#include <QList>
#include <QString>

namespace db
{

class Dataset;

// What one hand correction of a partner's position replaced: the rows of the
// two coordinate definitions as they were, and the position it wrote.
// The rows a correction wrote have been changed by someone else since.
class ChangedMeanwhile : public DatabaseError
{
  public:
    using DatabaseError::DatabaseError;
};

struct CoordinateCorrection {
    struct Row {
        qlonglong rowId = 0;      // KnA_KnAId
        qlonglong definition = 0; // KnA_DeAId
        QString value;            // KnA_WartoscTxt, NULL as a null string
    };
    QString attrIdN;
    QString attrIdE;
    QString partnerId;
    QString code;
    QString latitude;
    QString longitude;
    QList<Row> before;
    QList<Row> after; // the rows as the correction left them
    // The position before, as stored ("" when no row held it).
    QString previousLatitude() const;
    QString previousLongitude() const;
};

// Hand corrections of partners' positions, each undoable, last first. A
// correction stores as storeCoordinates does (one row per definition), in one
// transaction that also reads the rows it replaces and leaves; its undo
// restores the earlier rows exactly (values put back row by row, rows that
// did not exist before removed), in one transaction, and only while the rows
// still hold what the correction wrote: another writer's change since is
// never overwritten.
class CorrectionLog
{
  public:
    // Stores the partner's new position and remembers what it replaced.
    // Throws DatabaseError; then nothing is stored nor remembered.
    void apply(Dataset &query, const QString &attrIdN, const QString &attrIdE,
               const QString &partnerId, const QString &code, const QString &latitude,
               const QString &longitude);
    bool canUndo() const { return !m_done.isEmpty(); }
    // The correction the next undo takes back.
    const CoordinateCorrection &last() const { return m_done.last(); }
    // Takes back the last correction and returns it. Throws DatabaseError;
    // then it stays to be undone. Throws ChangedMeanwhile when another writer
    // has changed the rows since: nothing is written, and the correction
    // leaves the list (there is nothing of it left to undo).
    CoordinateCorrection undo(Dataset &query);
    void clear() { m_done.clear(); }

  private:
    QList<CoordinateCorrection> m_done;
};

} // namespace db
