#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

// The embedded engine's database: its schema, and a builder of realistic demo
// databases of Polish customers and competitors.
namespace db::demo
{

// Creates the tables kontrahenci, defatrybuty and kntatrybuty with the columns
// the program uses (integer keys Knt_KntId, DeA_DeAId and KnA_KnAId, the last
// two assigned on insert) and the index of kntatrybuty by partner, in `schema`
// of an open SQLite database ("main" when empty). Throws DatabaseError.
void createSchema(QSqlDatabase &database, const QString &schema = QString());

struct Options {
    // Number of partners; the first three are the ones every run leaves out:
    // id 1, one neither customer nor competitor, one without an address.
    int partners = 300;
    // Partners without stored KVX_N/KVX_E coordinates; -1: 12 % of them.
    int withoutCoordinates = -1;
    // A database the program has never run on: no KVX_N/KVX_E definitions
    // and no stored coordinates (legacy N/E values and REGON texts stay).
    bool fresh = false;
    quint32 seed = 20240611;
};

struct Summary {
    int partners = 0;
    int withCoordinates = 0;    // KVX_N and KVX_E rows
    int withoutCoordinates = 0; // neither
    int legacy = 0;             // legacy N and E rows
    int regon = 0;              // coordinates typed into Knt_Regon
};

// Builds a new demo database file at `path` (which must not exist yet), in
// one transaction with prepared inserts. Throws DatabaseError.
Summary build(const QString &path, const Options &options = Options());

} // namespace db::demo
