#include "db/CoordinateCorrection.h"

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"

namespace db
{

namespace
{
QString storedValue(const CoordinateCorrection &c, const QString &attrId)
{
    const qlonglong id = attrId.toLongLong();
    for (const CoordinateCorrection::Row &r : c.before)
        if (r.definition == id)
            return r.value;
    return QString();
}

QList<CoordinateCorrection::Row> readRows(Dataset &query, const QString &attrIdN,
                                          const QString &attrIdE, const QString &partnerId)
{
    QList<CoordinateCorrection::Row> rows;
    query.setSql(sql::partnerCoordinateRowsQuery(attrIdN, attrIdE, partnerId));
    query.open();
    for (query.first(); !query.eof(); query.next())
        rows.append({query.fieldByName(QStringLiteral("KnA_KnAId")).toLongLong(),
                     query.fieldByName(QStringLiteral("KnA_DeAId")).toLongLong(),
                     query.fieldByName(QStringLiteral("KnA_WartoscTxt"))});
    query.close();
    return rows;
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
    c.before = readRows(query, attrIdN, attrIdE, partnerId);
    storeCoordinates(query, attrIdN, attrIdE, partnerId, latitude, longitude);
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
    for (const QString &attrId : {c.attrIdN, c.attrIdE}) {
        bool had = false;
        for (const CoordinateCorrection::Row &r : c.before)
            had = had || r.definition == attrId.toLongLong();
        if (!had)
            batch.append(sql::coordinateRowsDelete(attrId, c.partnerId));
    }

    query.connection()->inTransaction([&] {
        query.setSql(batch);
        query.execSql();
    });
    m_done.removeLast();
    return c;
}

} // namespace db
