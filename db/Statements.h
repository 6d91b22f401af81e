#pragma once

#include "db/Statement.h"

#include <QString>
#include <QVariant>

// The catalogue of the program's statements on the coordinate attributes and
// the partners. Each has its T-SQL text and its SQLite text side by side; ids
// and coordinate texts are bound to "?" placeholders, never spliced in.
// Statements that the T-SQL text sends as one batch of several statements
// are a Batch here, one Statement per statement, run in order.
namespace db::sql
{

// An id (definition id, partner id) as the value bound for it. Throws
// DatabaseError for an empty or non-numeric id, which the statement could
// not use.
QVariant idValue(const QString &id);

// Attribute id query: one row, columns "idN" and "idE" (NULL when missing).
Statement attributeIdQuery();

// Attribute definition insert: the insert of the KVX_N and/or KVX_E
// definition (both by default), followed by the attribute id query.
Batch attributeDefinitionInsert(bool latitude = true, bool longitude = true);

// Coordinate sub-select, "top 1" form, as the lines of the plot query that
// yield the columns "KVX_N" (with its trailing comma) and "KVX_E". The outer
// query supplies knt_kntid.
Statement topOneSubSelectN();
Statement topOneSubSelectE();

// Coordinate sub-select, plain form, for the legacy codes: the lines that
// yield the column "N" (with its trailing comma) and the column "E".
Statement plainSubSelectN();
Statement plainSubSelectE();

// Legacy partner query: the design-time text of the main window's ADQuery1.
Statement legacyPartnerQuery();

// Plain coordinate insert: the latitude row, then the longitude row.
Batch plainCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                            const QString &partnerId, const QString &latitude,
                            const QString &longitude);

// Partner coordinate rows query: every row of the two definitions for the partner.
Statement partnerCoordinateRowsQuery(const QString &attrIdN, const QString &attrIdE,
                                     const QString &partnerId);

// Bracketed coordinate insert: the latitude row, then the longitude row.
Batch bracketedCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                                const QString &partnerId, const QString &latitude,
                                const QString &longitude);

// Coordinate update: every latitude row, then every longitude row of the partner.
Batch coordinateUpdate(const QString &attrIdN, const QString &attrIdE, const QString &partnerId,
                       const QString &latitude, const QString &longitude);

// Value-fourth coordinate insert: the latitude row, then the longitude row.
Batch valueFourthCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                                  const QString &partnerId, const QString &latitude,
                                  const QString &longitude);

// The home office, always the first row of every plot run.
struct HomeOffice {
    QString name;
    QString postalCode;
    QString street; // street and house number
    QString city;
    QString latitude;  // decimal degrees, six decimals
    QString longitude; // decimal degrees, six decimals
};
const HomeOffice &homeOffice();

// The plot query: the home office row, then all customers and competitors
// (mode other than "1") or the one partner ContractorId (mode "1"), bound as
// a parameter. Throws std::invalid_argument for a mode "1" id that is not a
// whole number.
Statement plotQuery(const QString &mode, const QString &contractorId,
                    const HomeOffice &office = homeOffice());

// Tools partner query: one row for the partner, with its code "NAZWA", its
// name "NAZWA1" and its stored position "KVX_N" and "KVX_E" (NULL when missing).
Statement toolsPartnerQuery(const QString &partnerId);

// Finder query: the partners marked as customer or as competitor
// (knt_kntid, knt_kod, knt_nazwa1), in the order the server gives them.
Statement finderQuery();

// REGON query: partners whose REGON field looks like coordinates ("N..E..",
// as the database's collation matches it), with the columns "ID", "NAZWA",
// "ADRES", "regon" and the legacy "N" and "E"; the text starts with an empty line.
Statement regonQuery();

// Coordinate value restore: puts one attribute row (KnA_KnAId) back to its
// earlier value.
Statement coordinateValueRestore(qlonglong rowId, const QString &value);

// Coordinate rows delete: every row of the definition for the partner.
Statement coordinateRowsDelete(const QString &attrId, const QString &partnerId);

// Savepoints inside an open transaction, for stores made in groups: each
// partner's rows are set between a savepoint and its release, and rolled back
// to it when one of them fails, so the group keeps the partners before it.
// SQL Server has no release: its form is empty and is not run.
Statement coordinateSavepoint();
Statement coordinateSavepointRollback();
Statement coordinateSavepointRelease();

// Partner address query: the one partner's "KnT_KodP", "KnT_Ulica" (street
// and house number, as the plot query joins them) and "KnT_Miasto".
Statement partnerAddressQuery(const QString &partnerId);

} // namespace db::sql
