/*
 * Helpers for partners' coordinate attributes: building the connection parameter lines, finding or
 * creating the two attribute definitions, and writing a partner's latitude and longitude rows.
 * writeCoordinates reads the partner's current rows to choose, per definition, between update and
 * insert. storeCoordinates runs it in a transaction of its own. Both build their statements before
 * any of them runs, so an unusable id fails early.
 */
#include "db/Coordinates.h"

#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"

namespace db
{

QStringList buildConnectionParams(const QString &server, const QString &database,
                                  const QString &userName, const QString &password, bool osAuthent)
{
    // The values follow their names as given, with no quoting; DriverID is always MSSQL2000.
    return QStringList{QStringLiteral("DriverID=MSSQL2000"),
                       QStringLiteral("Server=") + server,
                       QStringLiteral("Database=") + database,
                       QStringLiteral("User_Name=") + userName,
                       QStringLiteral("Password=") + password,
                       osAuthent ? QStringLiteral("OSAuthent=Yes")
                                 : QStringLiteral("OSAuthent=No")};
}

QString coordinateAttributesNotice()
{
    return QStringLiteral(
        "Uwaga, program założy nowe atrybuty kontrahenta oznaczone jako KVX_N,KVX_E "
        "będą w nich zapisywane współrzędne geograficzne ");
}

AttributeIds ensureCoordinateAttributes(Dataset &ADQuery1, Dataset &Qinsert,
                                        const std::function<void(const QString &)> &notice)
{
    // Opening the partner query is what connects on the way to a plot run.
    if (ADQuery1.sql().isEmpty())
        ADQuery1.connection()->open();
    else
        ADQuery1.open();

    Qinsert.setSql(sql::attributeIdQuery());
    Qinsert.open();
    // An empty field means no definition with that code was found.
    const bool missingN = Qinsert.fieldByName(QStringLiteral("idN")).isEmpty();
    const bool missingE = Qinsert.fieldByName(QStringLiteral("idE")).isEmpty();
    if (missingN || missingE) {
        // Only the missing definitions are created, so that no code ever has two.
        if (notice)
            notice(coordinateAttributesNotice());
        // The insert is opened like a query and is expected to return idN and idE again, which the
        // check below confirms.
        Qinsert.setSql(sql::attributeDefinitionInsert(missingN, missingE));
        Qinsert.open();
    }
    AttributeIds ids{Qinsert.fieldByName(QStringLiteral("idN")),
                     Qinsert.fieldByName(QStringLiteral("idE"))};
    if (ids.idN.isEmpty() || ids.idE.isEmpty())
        throw DatabaseError(QStringLiteral("Nie znaleziono atrybutów kontrahenta KVX_N, KVX_E"));
    return ids;
}

void writeCoordinates(Dataset &query, const QString &attrIdN, const QString &attrIdE,
                      const QString &partnerId, const QString &latitude, const QString &longitude)
{
    // Built first: an unusable id fails before anything starts.
    const Statement rowsQuery = sql::partnerCoordinateRowsQuery(attrIdN, attrIdE, partnerId);
    const Batch updates = sql::coordinateUpdate(attrIdN, attrIdE, partnerId, latitude, longitude);
    const Batch inserts =
        sql::plainCoordinateInsert(attrIdN, attrIdE, partnerId, latitude, longitude);

    query.setSql(rowsQuery);
    query.open();
    const qlonglong idN = sql::idValue(attrIdN).toLongLong();
    const qlonglong idE = sql::idValue(attrIdE).toLongLong();
    bool haveN = false;
    bool haveE = false;
    // Every row is scanned, so duplicates of one definition just set its flag again.
    for (query.first(); !query.eof(); query.next()) {
        const qlonglong id = query.fieldByName(QStringLiteral("KnA_DeAId")).toLongLong();
        haveN = haveN || id == idN;
        haveE = haveE || id == idE;
    }
    // An existing row (or every duplicate of it) is updated, a missing one inserted.
    Batch batch{haveN ? updates.at(0) : inserts.at(0), haveE ? updates.at(1) : inserts.at(1)};
    // For example, a partner with only an N row gets an update of N and an insert of E, both run
    // by one execSql call.
    query.setSql(batch);
    query.execSql();
}

void storeCoordinates(Dataset &query, const QString &attrIdN, const QString &attrIdE,
                      const QString &partnerId, const QString &latitude, const QString &longitude)
{
    // The ids are checked before the transaction starts.
    sql::partnerCoordinateRowsQuery(attrIdN, attrIdE, partnerId);
    // Runs on the caller's dataset; an error from either statement rolls both back through
    // inTransaction.
    query.connection()->inTransaction(
        [&] { writeCoordinates(query, attrIdN, attrIdE, partnerId, latitude, longitude); });
}

} // namespace db
