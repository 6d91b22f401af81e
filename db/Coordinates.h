#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace db
{

class Dataset;

// The six connection parameter lines built from the configuration page:
// DriverID, Server, Database, User_Name, Password, OSAuthent.
QStringList buildConnectionParams(const QString &server, const QString &database,
                                  const QString &userName, const QString &password, bool osAuthent);

// The notice shown before coordinate attribute definitions are created.
QString coordinateAttributesNotice();

struct AttributeIds {
    QString idN; // dea_deaid of KVX_N, as text
    QString idE; // dea_deaid of KVX_E, as text
};

// Finds the coordinate attribute definitions KVX_N and KVX_E, creating those
// that are missing after showing `notice` its text. Uses ADQuery1 (opened
// first, which connects) and Qinsert. Both ids are set on return.
AttributeIds ensureCoordinateAttributes(Dataset &ADQuery1, Dataset &Qinsert,
                                        const std::function<void(const QString &)> &notice);

// Stores a partner's coordinates: exactly one row per definition afterwards,
// updated when present and inserted when missing, both in one transaction so
// that a failure stores neither. Runs through `query` (and its connection).
void storeCoordinates(Dataset &query, const QString &attrIdN, const QString &attrIdE,
                      const QString &partnerId, const QString &latitude, const QString &longitude);
// The same inside a transaction the caller runs (Connection::inTransaction).
void writeCoordinates(Dataset &query, const QString &attrIdN, const QString &attrIdE,
                      const QString &partnerId, const QString &latitude, const QString &longitude);

} // namespace db
