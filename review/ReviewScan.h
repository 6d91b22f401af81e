#pragma once

#include "review/ReviewCheck.h"

namespace db
{
class Connection;
}

namespace review
{

// The partners of a plot run (customers and competitors; the home office
// left out) read through a query of their own on `connection`, with their
// stored positions; partners without one come too (the check passes them
// over). Throws DatabaseError.
QList<Partner> readPartners(db::Connection &connection);

// The review list as the strip and the batch mode make it: the partners
// read, the provenance and the rows left as they are taken from `store`.
QList<Finding> scan(db::Connection &connection, const ProvenanceStore &store,
                    const TownLocator &locator, const CheckOptions &options = {});

// The review list as CSV: Kod;Nazwa;Adres;Powód;Od, one row per partner and
// reason, "Od" as yyyy-MM-dd or empty.
QList<QStringList> csvRows(const QList<Finding> &findings);

} // namespace review
