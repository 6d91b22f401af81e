#pragma once

#include "areas/Territory.h"
#include "areas/TerritoryIndex.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace session
{
class Session;
}

namespace tools
{

// A placed partner as the area lists show it.
struct ListedPartner {
    QString code;
    QString name;
    QString address; // "postal, street, city", the parts there are
    int kind = 0;    // marker code 0..2
    double lat = 0;
    double lng = 0;
};

// Every partner of the plot query whose stored position is a number, as the
// map places it (the office left out), with the partner's full name. Reads
// through the session's connection and writes nothing. Throws
// db::DatabaseError.
QList<ListedPartner> readPlacedPartners(session::Session &session);

// The points the area index assigns, in the partners' order.
std::vector<areas::PlacedPoint> placedPoints(const QList<ListedPartner> &partners);

// Obszar;Osoba;Kod;Nazwa;Adres;Rodzaj;Szerokość;Długość: the partners of the
// area `onlyArea`, or of every area (in the areas' order) and then those
// outside every area (with an empty Obszar and Osoba) when it is -1. `kinds`
// leaves out the partners of the kinds that are not shown.
QList<QStringList>
territoryRows(const QList<areas::Territory> &territories, const QList<ListedPartner> &partners,
              const areas::Assignment &assignment, int onlyArea = -1,
              const std::array<bool, areas::kindCount> &kinds = {true, true, true});

// "NAZWA: N" for each area, then "Poza obszarami: M".
QStringList territorySummary(const QList<areas::Territory> &territories,
                             const areas::Assignment &assignment);

// The rows as the exports write CSV (UTF-8 with a byte order mark,
// semicolons, formula cells kept as text), whole or not at all. False with a
// Polish `error` naming the file when it cannot be written.
bool writeTerritoryCsv(const QString &path, const QList<QStringList> &rows, QString *error);

} // namespace tools
