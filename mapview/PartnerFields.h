#pragma once

#include "db/Connection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace mapview
{

// What the map can colour the partners' pins by.
enum class FieldKind { Kind, Group, City, Attribute };

struct ColourField {
    FieldKind kind = FieldKind::Kind;
    QString definitionId; // of an attribute
    QString code;         // of an attribute (e.g. BRANZA)
    QString label;        // as the choice names it
};

// The kind, the group, the city, then every text attribute definition of the
// partners in the database (the coordinate ones left out), by name.
QList<ColourField> colourFields(db::Connection &connection);

// Each customer's and competitor's value of the field, by partner id
// (knt_kntid as text), trimmed; a partner with several rows of an attribute
// has its first. Throws DatabaseError (e.g. a database without groups).
QHash<QString, QString> fieldValues(db::Connection &connection, const ColourField &field);

// The settings of a connection, to open its twin on another thread.
struct ConnectionTwin {
    QStringList params;
    QString odbcDriver;
    db::Encryption encryption = db::Encryption::Require;
    int loginTimeout = 15;

    static ConnectionTwin of(const db::Connection &connection);
    void applyTo(db::Connection &connection) const;
};

} // namespace mapview
