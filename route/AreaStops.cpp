/*
 * Picks which partners of one sales area go into a route plan and writes the Polish message shown
 * afterwards. areaStops filters the request's partners by area and shown kind. It drops repeated
 * codes and those already planned, then spends the plan's remaining room on placed partners.
 * areaStopsSummary compares those counts with how many the plan actually took.
 */
#include "route/AreaStops.h"

#include <QLocale>

namespace route
{

AreaStops areaStops(const AreaRequest &request, const QSet<QString> &inPlan, int room)
{
    AreaStops out;
    QSet<QString> seen;
    const std::array<bool, 3> &kinds = request.kindsShown;
    for (const AreaPartner &p : request.partners) {
        // A kind outside 0..2 is skipped rather than used as an index into kindsShown.
        if (p.area != request.area || p.kind < 0 || p.kind >= int(kinds.size()) ||
            !kinds[std::size_t(p.kind)])
            continue;
        // Only the first partner with a code counts; later ones with the same code add to no
        // counter.
        if (seen.contains(p.stop.code))
            continue;
        seen.insert(p.stop.code);
        ++out.inArea;
        if (inPlan.contains(p.stop.code)) {
            ++out.alreadyInPlan;
        } else if (!hasPosition(p.stop)) {
            // The plan refuses it (and says so); it takes no room.
            out.stops.append(p.stop);
        } else if (room > 0) {
            // Example: with room 2 and three new placed partners, the first two are appended and
            // the third raises overLimit to 1.
            --room;
            out.stops.append(p.stop);
        } else {
            ++out.overLimit;
        }
    }
    return out;
}

QString areaStopsSummary(const QString &areaName, const AreaStops &picked, int added, int stopLimit)
{
    const QLocale pl(QLocale::Polish, QLocale::Poland);
    if (picked.inArea == 0)
        return QStringLiteral("W obszarze „%1” nie ma kontrahentów rodzajów pokazanych na mapie.")
            .arg(areaName);
    // This applies only when nothing was added and every partner of the area was already planned;
    // otherwise the added count is reported.
    if (added == 0 && picked.alreadyInPlan == picked.inArea)
        return QStringLiteral("Kontrahenci obszaru „%1” są już w trasie (%2).")
            .arg(areaName, pl.toString(picked.inArea));
    QString text = QStringLiteral("Dodano do trasy kontrahentów z obszaru „%1”: %2.")
                       .arg(areaName, pl.toString(added));
    if (picked.alreadyInPlan > 0)
        text += QStringLiteral(" Już byli w trasie: %1.").arg(pl.toString(picked.alreadyInPlan));
    // Refused by the plan although picked: it took fewer (e.g. no position).
    const int refused = int(picked.stops.size()) - added;
    if (refused > 0)
        text += QStringLiteral(" Bez położenia na mapie: %1.").arg(pl.toString(refused));
    if (picked.overLimit > 0)
        text += QStringLiteral(" Pominięto: %1 – trasa może mieć najwyżej %2 przystanków.")
                    .arg(pl.toString(picked.overLimit), pl.toString(stopLimit));
    return text;
}

} // namespace route
