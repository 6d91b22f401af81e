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
// Inside a transaction, partnerCoordinateRowsLocked() holds them (on SQL
// Server) until it ends, so that no other writer changes them meanwhile.
Statement partnerCoordinateRowsLocked(const QString &attrIdN, const QString &attrIdE,
                                      const QString &partnerId);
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

// Route stop query: the customers and competitors with what a visit plan
// shows of them, columns "ID", "KOD", "NAZWA", "KODP", "ULICA", "MIASTO" and
// the stored coordinates "KVX_N", "KVX_E" (NULL when none), by code.
Statement routeStopQuery();
// The address of every customer and competitor, for the export of the pins:
// knt_kntid, knt_kodpocztowy, knt_miasto, knt_ulica, knt_nrdomu.
Statement partnerAddressQuery();

// The customers and competitors the plot query leaves out because they have
// no address at all (no postal code, street or city; a NULL one counts as
// none): columns knt_kntid, knt_kod, knT_akronim ("(code) name"), in code
// order. Mode "1": only the partner ContractorId, bound as a parameter
// (throws std::invalid_argument for an id that is not a whole number).
Statement noAddressQuery(const QString &mode, const QString &contractorId);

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
// The partners' own attribute definitions of text type (not the coordinate
// ones), for colouring the map by one: columns dea_deaid, dea_kod, dea_nazwa,
// by name. The kind, the format and the codes left out are bound.
Statement textAttributeDefinitionsQuery();

// The values of one attribute definition for the partners: columns
// kna_podmiotid, kna_wartosctxt; a partner's rows in the order stored.
Statement attributeValuesQuery(const QString &definitionId);

// The group of every customer and competitor: columns knt_kntid, knt_grupa.
Statement partnerGroupsQuery();

// The city of every customer and competitor: columns knt_kntid, knt_miasto.
Statement partnerCitiesQuery();

// Partner address query: the one partner's "KnT_KodP", "KnT_Ulica" (street
// and house number, as the plot query joins them) and "KnT_Miasto".
Statement partnerAddressQuery(const QString &partnerId);

} // namespace db::sql
