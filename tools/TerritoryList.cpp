/*
 * Reads the placed partners from the database and lays them out as area lists, summaries and CSV
 * files. readPlacedPartners runs two queries on the session's connection: the finder query first,
 * to map each id to a full name, then the plot query for codes, addresses, marker codes and stored
 * positions. placedPoints keeps the partners' order, so entry i of an assignment built from those
 * points belongs to partners[i]. territoryRows relies on that index match when it groups rows by
 * area, and territorySummary reads its totals from the same assignment. writeTerritoryCsv hands
 * the finished rows to the shared CSV writer.
 */
#include "tools/TerritoryList.h"

#include "db/RowStream.h"
#include "db/Statements.h"
#include "map/MapTools.h"
#include "plot/PlotText.h"
#include "session/Session.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"

#include <QHash>

namespace tools
{

namespace
{
// Each part is trimmed and blank parts are dropped: "00-001", " ", "Warszawa" gives "00-001,
// Warszawa", and three blank parts give the empty text.
QString joinedAddress(const QString &postal, const QString &street, const QString &city)
{
    QStringList parts;
    for (const QString &p : {postal, street, city})
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(QStringLiteral(", "));
}

// One CSV row in the header's column order; the coordinates get six decimals, so 52.2297 becomes
// "52.229700".
QStringList row(const QString &area, const QString &person, const ListedPartner &p)
{
    return {area,
            person,
            p.code,
            p.name,
            p.address,
            kindName(p.kind),
            QString::number(p.lat, 'f', 6),
            QString::number(p.lng, 'f', 6)};
}
} // namespace

QList<ListedPartner> readPlacedPartners(session::Session &session)
{
    // The full names, as the finder and the exports show them.
    QHash<QString, QString> names;
    {
        // The block ends this stream's lifetime before the plot query is opened on the same
        // connection.
        db::RowStream finder(session.ADConnection1());
        finder.open(db::sql::finderQuery());
        const int id = finder.fieldIndex(QStringLiteral("knt_kntid"));
        const int name = finder.fieldIndex(QStringLiteral("knt_nazwa1"));
        // When an id appears twice, the later row's name replaces the earlier one.
        while (finder.next())
            names.insert(finder.value(id), finder.value(name));
    }
    QList<ListedPartner> partners;
    db::RowStream q(session.ADConnection1());
    q.open(db::sql::plotQuery(QStringLiteral("0"), QString()));
    const int id = q.fieldIndex(QStringLiteral("ID"));
    const int code = q.fieldIndex(QStringLiteral("knT_kod"));
    const int acronym = q.fieldIndex(QStringLiteral("knT_akronim"));
    const int postal = q.fieldIndex(QStringLiteral("KnT_KodP"));
    const int street = q.fieldIndex(QStringLiteral("KnT_Ulica"));
    const int city = q.fieldIndex(QStringLiteral("KnT_Miasto"));
    const int icon = q.fieldIndex(QStringLiteral("ikona"));
    const int lat = q.fieldIndex(QStringLiteral("KVX_N"));
    const int lng = q.fieldIndex(QStringLiteral("KVX_E"));
    while (q.next()) {
        // Codes 3 and above are skipped here; any other code, a negative one included, is kept as
        // the partner's kind.
        const int kind = webmap::markerCodeOf(q.value(icon));
        if (kind >= 3)
            continue; // the office is no partner
        const QString n = q.value(lat);
        const QString e = q.value(lng);
        if (!plot::isStoredPosition(n, e))
            continue; // not placed: no position, or none the map could use
        ListedPartner p;
        // The finder's name is keyed by this id; a partner with no finder row falls back to its
        // acronym.
        const QString key = q.value(id);
        p.code = q.value(code);
        p.name = names.value(key, q.value(acronym));
        p.address = joinedAddress(q.value(postal), q.value(street), q.value(city));
        p.kind = kind;
        // The position texts have already passed isStoredPosition; their trimmed text is converted
        // to numbers.
        p.lat = n.trimmed().toDouble();
        p.lng = e.trimmed().toDouble();
        partners.append(p);
    }
    return partners;
}

std::vector<areas::PlacedPoint> placedPoints(const QList<ListedPartner> &partners)
{
    std::vector<areas::PlacedPoint> points;
    points.reserve(std::size_t(partners.size()));
    for (const ListedPartner &p : partners)
        points.push_back({p.lat, p.lng, p.kind});
    return points;
}

QList<QStringList> territoryRows(const QList<areas::Territory> &territories,
                                 const QList<ListedPartner> &partners,
                                 const areas::Assignment &assignment, int onlyArea,
                                 const std::array<bool, areas::kindCount> &kinds)
{
    // The header row always comes first, so a list with no partners still has this one row.
    QList<QStringList> rows{{QStringLiteral("Obszar"), QStringLiteral("Osoba"),
                             QStringLiteral("Kod"), QStringLiteral("Nazwa"),
                             QStringLiteral("Adres"), QStringLiteral("Rodzaj"),
                             QStringLiteral("Szerokość"), QStringLiteral("Długość")}};
    // Each area's partners together, in the areas' order, then the rest.
    QList<QList<qsizetype>> byArea(territories.size() + 1);
    // The loop stops at the shorter of the partners and areaOf, so partners without an assignment
    // entry are never listed. byArea has one extra bucket, at index territories.size(), for
    // partners outside every area.
    for (qsizetype i = 0; i < partners.size() && std::size_t(i) < assignment.areaOf.size(); ++i) {
        const int kind = partners[i].kind;
        // Only a kind inside 0..kindCount-1 whose flag is false is skipped; a kind outside that
        // range is always listed.
        if (kind >= 0 && kind < areas::kindCount && !kinds[std::size_t(kind)])
            continue;
        const int area = assignment.areaOf[std::size_t(i)];
        // An area that is negative or past the end goes to the outside bucket: with 3 territories,
        // areas -1 and 5 both land in bucket 3.
        byArea[area < 0 || area >= territories.size() ? territories.size() : area].append(i);
    }
    for (qsizetype a = 0; a <= territories.size(); ++a) {
        // onlyArea -1 lists every bucket. onlyArea equal to territories.size() lists only the
        // partners outside every area, and any larger value lists nothing but the header.
        if (onlyArea >= 0 && a != onlyArea)
            continue;
        const bool outside = a == territories.size();
        for (const qsizetype i : std::as_const(byArea[a]))
            rows.append(row(outside ? QString() : territories[a].name,
                            outside ? QString() : territories[a].person, partners[i]));
    }
    return rows;
}

QStringList territorySummary(const QList<areas::Territory> &territories,
                             const areas::Assignment &assignment)
{
    QStringList lines;
    // The counts come from the assignment's totals rather than from territoryRows, so no kinds
    // filter applies to them.
    for (qsizetype a = 0; a < territories.size(); ++a)
        lines << QStringLiteral("%1: %2").arg(territories[a].name).arg(assignment.total(int(a)));
    lines << QStringLiteral("Poza obszarami: %1").arg(assignment.outsideTotal());
    return lines;
}

bool writeTerritoryCsv(const QString &path, const QList<QStringList> &rows, QString *error)
{
    // csvDocument builds the text; on failure writeFileAtomically reports through `error`.
    return writeFileAtomically(path, csvDocument(rows), error);
}

} // namespace tools
