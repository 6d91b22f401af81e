#pragma once

#include "route/RoutePlan.h"

#include <QStringList>

namespace db
{
class Connection;
}

namespace route
{

// Partner codes, one a line, from a text file in UTF-8 (with or without a
// byte order mark) or Windows-1250; blanks around a code and empty lines are
// dropped, a code given twice counts once. False and *error (Polish, naming
// the file) when it cannot be read or is no text file of a sensible size.
bool readCodesFile(const QString &path, QStringList *codes, QString *error);

struct PartnerLookup {
    // In the order of the codes.
    QList<RouteStop> stops;
    // Codes of no customer or competitor.
    QStringList unknown;
    // Codes of partners without a stored position.
    QStringList withoutPosition;
};

// The partners of the codes (letter case ignored when no code matches
// exactly) with their stored positions. Throws db::DatabaseError.
PartnerLookup lookUpPartners(db::Connection *connection, const QStringList &codes);

// "ul. Piotrkowska 1, 90-001 Łódź" of the address parts, leaving out empty ones.
QString addressText(const QString &street, const QString &postalCode, const QString &city);

} // namespace route
