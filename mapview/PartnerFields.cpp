/*
 * Lists the fields the map can colour pins by and reads each partner's value of a chosen field
 * from the database, both through RowStream over statements from db::sql. ConnectionTwin copies a
 * connection's settings so that another connection can be set up alike on another thread.
 */
#include "mapview/PartnerFields.h"

#include "db/RowStream.h"
#include "db/Statements.h"

namespace mapview
{

QList<ColourField> colourFields(db::Connection &connection)
{
    // The three fixed fields come first, ahead of the attribute rows in the order the query
    // returns them.
    QList<ColourField> fields{{FieldKind::Kind, {}, {}, QStringLiteral("Rodzaj")},
                              {FieldKind::Group, {}, {}, QStringLiteral("Grupa")},
                              {FieldKind::City, {}, {}, QStringLiteral("Miasto")}};
    db::RowStream rows(&connection);
    rows.open(db::sql::textAttributeDefinitionsQuery());
    while (rows.next()) {
        // Columns are read by position: 0 is the definition id, 1 the code and 2 the name.
        const QString code = rows.value(1).trimmed();
        QString name = rows.value(2).trimmed();
        // A blank name falls back to the code, and the label then shows the code alone, e.g.
        // "Atrybut: BRANZA" rather than "Atrybut: BRANZA (BRANZA)".
        if (name.isEmpty())
            name = code;
        fields.append({FieldKind::Attribute, rows.value(0).trimmed(), code,
                       name == code ? QStringLiteral("Atrybut: %1").arg(code)
                                    : QStringLiteral("Atrybut: %1 (%2)").arg(name, code)});
    }
    return fields;
}

QHash<QString, QString> fieldValues(db::Connection &connection, const ColourField &field)
{
    db::Statement statement;
    switch (field.kind) {
    case FieldKind::Kind:
        // No query is run for the kind, and the result is empty.
        return {};
    case FieldKind::Group:
        statement = db::sql::partnerGroupsQuery();
        break;
    case FieldKind::City:
        statement = db::sql::partnerCitiesQuery();
        break;
    case FieldKind::Attribute:
        statement = db::sql::attributeValuesQuery(field.definitionId);
        break;
    }
    QHash<QString, QString> values;
    db::RowStream rows(&connection);
    rows.open(statement);
    while (rows.next()) {
        const QString id = rows.value(0).trimmed();
        // Only the first row per trimmed id is kept, so the query's row order decides which value
        // a partner with several rows gets.
        if (!values.contains(id))
            values.insert(id, rows.value(1).trimmed());
    }
    return values;
}

ConnectionTwin ConnectionTwin::of(const db::Connection &connection)
{
    return {connection.params(), connection.odbcDriver(), connection.encryption(),
            connection.loginTimeout()};
}

void ConnectionTwin::applyTo(db::Connection &connection) const
{
    connection.setParams(params);
    connection.setOdbcDriver(odbcDriver);
    connection.setEncryption(encryption);
    connection.setLoginTimeout(loginTimeout);
}

} // namespace mapview
