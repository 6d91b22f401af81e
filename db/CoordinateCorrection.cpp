/*
 * Records hand corrections of a partner's two coordinate rows and takes them back. apply runs one
 * transaction: it reads the partner's rows of both definitions, writes the new pair through
 * writeCoordinates and reads the rows again. It keeps both images in m_done. undo checks, in a new
 * transaction, that the current rows still equal the stored after image. Only then does it restore
 * each earlier value by row id and delete the rows of any definition that had none before.
 */
#include "db/CoordinateCorrection.h"

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"

#include <algorithm>

namespace db
{

namespace
{
// Returns the value of the earlier row of that definition with the lowest id, since the rows are
// sorted by id, or a null string when the correction found no such row.
QString storedValue(const CoordinateCorrection &c, const QString &attrId)
{
    const qlonglong id = attrId.toLongLong();
    for (const CoordinateCorrection::Row &r : c.before)
        if (r.definition == id)
            return r.value;
    return QString();
}

// The partner's rows of both definitions, held until the transaction ends.
QList<CoordinateCorrection::Row> readRows(Dataset &query, const QString &attrIdN,
                                          const QString &attrIdE, const QString &partnerId)
{
    QList<CoordinateCorrection::Row> rows;
    query.setSql(sql::partnerCoordinateRowsLocked(attrIdN, attrIdE, partnerId));
    query.open();
    for (query.first(); !query.eof(); query.next())
        rows.append({query.fieldByName(QStringLiteral("KnA_KnAId")).toLongLong(),
                     query.fieldByName(QStringLiteral("KnA_DeAId")).toLongLong(),
                     query.fieldByName(QStringLiteral("KnA_WartoscTxt"))});
    query.close();
    // Sorted by row id, so two reads of the same rows compare equal in sameRows whatever order the
    // engine returns them in.
    std::sort(rows.begin(), rows.end(),
              [](const CoordinateCorrection::Row &a, const CoordinateCorrection::Row &b) {
                  return a.rowId < b.rowId;
              });
    return rows;
}

bool sameRows(const QList<CoordinateCorrection::Row> &a, const QList<CoordinateCorrection::Row> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // QString equality treats a null and an empty string as equal, so the null flags are
        // compared too: a NULL that became "" counts as a change.
        if (a[i].rowId != b[i].rowId || a[i].definition != b[i].definition ||
            a[i].value != b[i].value || a[i].value.isNull() != b[i].value.isNull())
            return false;
    }
    return true;
}
} // namespace

QString CoordinateCorrection::previousLatitude() const
{
    return storedValue(*this, attrIdN);
}

QString CoordinateCorrection::previousLongitude() const
{
    return storedValue(*this, attrIdE);
}

void CorrectionLog::apply(Dataset &query, const QString &attrIdN, const QString &attrIdE,
                          const QString &partnerId, const QString &code, const QString &latitude,
                          const QString &longitude)
{
    CoordinateCorrection c;
    c.attrIdN = attrIdN;
    c.attrIdE = attrIdE;
    c.partnerId = partnerId;
    c.code = code;
    c.latitude = latitude;
    c.longitude = longitude;
    // Built first: an unusable id fails before anything starts.
    sql::partnerCoordinateRowsLocked(attrIdN, attrIdE, partnerId);
    // What is replaced is read in the transaction that replaces it.
    query.connection()->inTransaction([&] {
        c.before = readRows(query, attrIdN, attrIdE, partnerId);
        writeCoordinates(query, attrIdN, attrIdE, partnerId, latitude, longitude);
        c.after = readRows(query, attrIdN, attrIdE, partnerId);
    });
    // Reached only when the transaction committed; a thrown error leaves the log unchanged.
    m_done.append(c);
}

CoordinateCorrection CorrectionLog::undo(Dataset &query)
{
    if (m_done.isEmpty())
        throw DatabaseError(QStringLiteral("Nie ma poprawki do cofnięcia."));
    const CoordinateCorrection c = m_done.last();
    // Built first: an unusable id fails before anything starts.
    Batch batch;
    for (const CoordinateCorrection::Row &r : c.before)
        batch.append(sql::coordinateValueRestore(r.rowId, r.value));
    // A definition with no earlier row got its row from this correction. For example, if before
    // held only the N row, the batch restores that row by id and deletes the partner's E rows.
    for (const QString &attrId : {c.attrIdN, c.attrIdE}) {
        bool had = false;
        for (const CoordinateCorrection::Row &r : c.before)
            had = had || r.definition == attrId.toLongLong();
        if (!had)
            batch.append(sql::coordinateRowsDelete(attrId, c.partnerId));
    }

    bool changed = false;
    query.connection()->inTransaction([&] {
        // Compared inside the same transaction as the restore, so the batch runs only on rows that
        // still match the after image.
        if (!sameRows(readRows(query, c.attrIdN, c.attrIdE, c.partnerId), c.after)) {
            changed = true;
            return;
        }
        query.setSql(batch);
        query.execSql();
    });
    // Removed both after a restore and after a mismatch; an error thrown by the transaction skips
    // this line, so the correction stays to be undone.
    m_done.removeLast();
    if (changed)
        throw ChangedMeanwhile(
            QStringLiteral("Położenie kontrahenta %1 zostało w międzyczasie zmienione w bazie "
                           "danych (przez innego użytkownika lub program). Poprawki nie cofnięto, "
                           "aby nie nadpisać tej zmiany.")
                .arg(c.code));
    return c;
}

} // namespace db
