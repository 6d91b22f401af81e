/*
 * Keeps the stops being planned and their timed plan, and lets them be edited without widgets.
 * Each stop edit changes m_plan.days and then calls rebuild(), which renumbers the nodes, carries
 * over the travel values already known for places that did not move, re-times the days with
 * timePlan and emits changed(). arrange() hands a copy of the stops to planRoute on a QThread. The
 * cancel flag and the result sit in shared pointers that the worker also holds. finishArrange()
 * runs in the list's thread when that thread finishes and takes the result unless the run was
 * cancelled. While m_thread is set, busy() is true and the stop edits return early.
 */
#include "route/RouteList.h"

#include "route/RoutePlanner.h"
#include "route/TravelMatrix.h"

#include <QPointer>
#include <QThread>

#include <algorithm>

#include <cmath>

namespace route
{

RouteList::RouteList(QObject *parent) : QObject(parent)
{
    // Builds the empty plan at once, so plan() has its start node and settings before the first
    // edit.
    rebuild();
}

RouteList::~RouteList()
{
    // The thread object is owned here, so the run is told to stop and waited for before deleting
    // it, since a running QThread must not be destroyed.
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

bool RouteList::contains(const QString &code) const
{
    for (const RouteDay &d : m_plan.days)
        for (const PlannedStop &p : d.stops)
            if (p.stop.code == code)
                return true;
    return false;
}

QSet<QString> RouteList::codes() const
{
    QSet<QString> out;
    for (const RouteDay &d : m_plan.days)
        for (const PlannedStop &p : d.stops)
            out.insert(p.stop.code);
    return out;
}

bool hasPosition(const RouteStop &stop)
{
    // Refuses non-finite or out-of-range coordinates and exactly 0,0: lat 0, lon 0 gives false,
    // while lat 0, lon 15 gives true.
    return std::isfinite(stop.lat) && std::isfinite(stop.lon) && std::abs(stop.lat) <= 90 &&
           std::abs(stop.lon) <= 180 && !(stop.lat == 0 && stop.lon == 0);
}

RouteList::AddResult RouteList::add(const RouteStop &stop, QString *why)
{
    QStringList refused;
    // Busy is tested before the duplicate check, so a code already planned still reports Busy
    // while arranging.
    if (busy())
        return AddResult::Busy;
    if (contains(stop.code))
        return AddResult::AlreadyThere;
    int full = 0;
    // With busy and duplicates ruled out above, addAll adds nothing only when the plan is full
    // (counted in full) or the stop has no position.
    if (addAll({stop}, &refused, &full) == 0) {
        if (full > 0) {
            if (why)
                *why = QStringLiteral("Trasa ma już %1 przystanków, najwięcej, ile może mieć: "
                                      "kontrahenta %2 nie dodano.")
                           .arg(maxStops)
                           .arg(stop.code);
            return AddResult::Full;
        }
        if (why)
            *why = QStringLiteral("Kontrahent %1 nie ma położenia na mapie: nie można go dodać "
                                  "do trasy.")
                       .arg(stop.code);
        return AddResult::NoPosition;
    }
    return AddResult::Added;
}

int RouteList::addAll(const QList<RouteStop> &stops, QStringList *withoutPosition, int *overLimit)
{
    if (busy())
        return 0;
    int added = 0;
    // Room is computed once and each accepted stop uses one: with 498 planned, the third valid new
    // stop in the list counts as over the limit.
    int room = maxStops - count();
    for (const RouteStop &s : stops) {
        // The position test comes first, so a positionless stop is listed even when its code is
        // already planned.
        if (!hasPosition(s)) {
            if (withoutPosition)
                withoutPosition->append(s.code);
            continue;
        }
        // contains() sees the stops appended earlier in this loop, so a code repeated within the
        // list is added once.
        if (contains(s.code))
            continue;
        if (room <= 0) {
            if (overLimit)
                ++*overLimit;
            continue;
        }
        --room;
        // New stops go to the last day; the first one creates a day when the plan has none.
        if (m_plan.days.isEmpty())
            m_plan.days.append(RouteDay());
        PlannedStop p;
        p.stop = s;
        m_plan.days.last().stops.append(p);
        ++added;
    }
    // One rebuild for the whole batch; nothing is rebuilt or emitted when nothing was added.
    if (added > 0) {
        m_arranged = false;
        rebuild();
    }
    return added;
}

void RouteList::removeAt(int day, int index)
{
    if (busy() || day < 0 || day >= m_plan.days.size() || index < 0 ||
        index >= m_plan.days[day].stops.size())
        return;
    // A day left empty is dropped by rebuild(), so the indices of the later days shift down by
    // one.
    m_plan.days[day].stops.removeAt(index);
    m_arranged = false;
    rebuild();
}

bool RouteList::move(int fromDay, int fromIndex, int toDay, int toIndex)
{
    if (busy() || fromDay < 0 || fromDay >= m_plan.days.size() || toDay < 0 ||
        toDay >= m_plan.days.size() || fromIndex < 0 ||
        fromIndex >= m_plan.days[fromDay].stops.size())
        return false;
    // The stop is taken out before inserting, so within one day toIndex counts in the list without
    // it; clamping turns an index past the end into an append.
    const PlannedStop p = m_plan.days[fromDay].stops.takeAt(fromIndex);
    QList<PlannedStop> &target = m_plan.days[toDay].stops;
    target.insert(std::clamp(toIndex, 0, int(target.size())), p);
    m_arranged = false;
    rebuild();
    return true;
}

void RouteList::clear()
{
    if (busy())
        return;
    m_plan.days.clear();
    m_plan.notices.clear();
    m_arranged = false;
    rebuild();
}

void RouteList::setSettings(const RouteSettings &settings)
{
    // The kept matrix values stay; the new detour and speed apply only to the pairs rebuild() must
    // estimate, and the day settings to the times. m_arranged is left alone because the order is
    // untouched.
    m_settings = settings;
    rebuild();
}

void RouteList::setStart(const GeoPoint &at, const QString &label)
{
    m_hasStart = true;
    m_start = at;
    m_startLabel = label;
    m_arranged = false;
    rebuild();
}

void RouteList::clearStart()
{
    m_hasStart = false;
    m_arranged = false;
    rebuild();
}

void RouteList::setEnd(const GeoPoint &at, const QString &label)
{
    m_hasEnd = true;
    m_end = at;
    m_endLabel = label;
    m_arranged = false;
    rebuild();
}

void RouteList::clearEnd()
{
    m_hasEnd = false;
    m_arranged = false;
    rebuild();
}

void RouteList::setPlan(const RoutePlan &plan)
{
    if (busy())
        return;
    m_plan = plan;
    // A plan whose first stop served as start had no given start, and a round trip had no separate
    // end, so these flags restore the list's own start and end.
    m_hasStart = !plan.startIsFirstStop;
    m_start = plan.start;
    m_startLabel = plan.startLabel;
    m_hasEnd = !plan.roundTrip;
    m_end = plan.end;
    m_endLabel = plan.endLabel;
    // The opened plan is kept as saved, without rebuild(), so its times and lines stay until the
    // next edit, which re-times with m_settings rather than plan.settings.
    m_arranged = true;
    emit changed();
}

// The nodes made again from the days as they are; the matrix keeps the
// values it had for the places it had (the road's, when it came from the
// service) and estimates the new ones; then the times.
void RouteList::rebuild()
{
    RoutePlan next;
    next.settings = m_settings;
    next.notices = m_plan.notices;
    QList<RouteDay> days;
    // Empty days are dropped here, which is how removing or moving the last stop of a day removes
    // that day.
    for (const RouteDay &d : m_plan.days)
        if (!d.stops.isEmpty())
            days.append(d);
    // oldNode[i] is the row of m_plan.matrix for new node i, or -1 when its values must be
    // estimated.
    QList<int> oldNode; // per new node
    auto sameAs = [](const GeoPoint &a, const GeoPoint &b) { return a == b; };
    // Without a given start, the first stop of the first day is the start, so moving another stop
    // to the front moves the start too.
    const PlannedStop *first = days.isEmpty() ? nullptr : &days.first().stops.first();
    if (m_hasStart) {
        next.start = m_start;
        next.startLabel = m_startLabel;
    } else if (first) {
        next.start = GeoPoint{first->stop.lat, first->stop.lon};
        next.startLabel = first->stop.code;
        next.startIsFirstStop = true;
    }
    next.nodes.append(next.start);
    // The old matrix is reused only when its size matches the old nodes; otherwise every value is
    // estimated.
    const bool oldValid =
        !m_plan.nodes.isEmpty() && m_plan.matrix.seconds.size() == m_plan.nodes.size();
    oldNode.append(oldValid && sameAs(m_plan.nodes.first(), next.start) ? 0 : -1);
    for (RouteDay &d : days) {
        d.line.clear(); // the road line is the ordering's; straight lines after a change
        for (PlannedStop &p : d.stops) {
            // p.node still numbers the old plan here; it is overwritten with the new row just
            // below.
            oldNode.append(oldValid && p.node >= 0 && p.node < m_plan.nodes.size() ? p.node : -1);
            p.node = int(next.nodes.size());
            next.nodes.append(GeoPoint{p.stop.lat, p.stop.lon});
        }
    }
    // An end at exactly the start's coordinates counts as a round trip and adds no node.
    next.roundTrip = !m_hasEnd || m_end == next.start;
    if (!next.roundTrip) {
        next.end = m_end;
        next.endLabel = m_endLabel;
        // The old end was the last node, and only when the old plan had a separate end at the same
        // place.
        oldNode.append(oldValid && !m_plan.roundTrip && sameAs(m_plan.nodes.last(), m_end)
                           ? int(m_plan.nodes.size()) - 1
                           : -1);
        next.nodes.append(m_end);
    } else {
        next.end = next.start;
        next.endLabel = next.startLabel;
    }
    // Non-positive settings fall back to 1.3 and 60 km/h, as in planRoute.
    const double detour = m_settings.detourFactor > 0 ? m_settings.detourFactor : 1.3;
    const double speed = m_settings.speedKmh > 0 ? m_settings.speedKmh : 60;
    next.matrix = greatCircleMatrix(next.nodes, detour, speed);
    // Road distances survive only if the old plan had them and every pair came from it. Adding one
    // stop to a road plan gives pairs with -1, so roadDistances becomes false even though most
    // values are the road's.
    bool allKnown = oldValid && m_plan.roadDistances;
    for (int i = 0; i < next.nodes.size(); ++i)
        for (int j = 0; j < next.nodes.size(); ++j) {
            if (i == j)
                continue;
            if (oldNode[i] >= 0 && oldNode[j] >= 0) {
                next.matrix.seconds.set(i, j, m_plan.matrix.seconds.at(oldNode[i], oldNode[j]));
                next.matrix.metres.set(i, j, m_plan.matrix.metres.at(oldNode[i], oldNode[j]));
            } else {
                allKnown = false;
            }
        }
    next.roadDistances = allKnown;
    next.matrix.road = allKnown;
    next.days = days;
    // With no days there is nothing to time, and the old notices no longer apply.
    if (!days.isEmpty())
        timePlan(next);
    if (days.isEmpty())
        next.notices.clear();
    m_plan = next;
    emit changed();
}

bool RouteList::arrange()
{
    if (busy() || count() == 0)
        return false;
    RouteRequest request;
    request.settings = m_settings;
    // The stops are passed flattened in their present order; the planner does its own split into
    // days.
    for (const RouteDay &d : m_plan.days)
        for (const PlannedStop &p : d.stops)
            request.stops.append(p.stop);
    request.hasStart = m_hasStart;
    request.start = m_start;
    request.startLabel = m_startLabel;
    request.hasEnd = m_hasEnd;
    request.end = m_end;
    request.endLabel = m_endLabel;
    // A fresh flag and result are made for each run and shared with the worker through these
    // pointers.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    m_result = std::make_shared<RoutePlan>();
    auto cancel = m_cancel;
    auto result = m_result;
    // The progress lambda runs on the worker. The QPointer and a queued call deliver the signal in
    // the list's thread and skip it once the list is gone.
    QPointer<RouteList> self(this);
    m_thread = QThread::create([request, cancel, result, self] {
        *result = planRoute(
            request,
            [self](const QString &text) {
                QMetaObject::invokeMethod(
                    self,
                    [self, text] {
                        if (self)
                            emit self->progress(text);
                    },
                    Qt::QueuedConnection);
            },
            cancel.get());
    });
    // With this as context, finished is handled in the list's thread, where m_plan may be changed.
    connect(m_thread, &QThread::finished, this, &RouteList::finishArrange);
    m_thread->start();
    emit busyChanged(true);
    return true;
}

void RouteList::cancel()
{
    // Only raises the flag; the thread still ends through finishArrange, which then discards the
    // result.
    if (m_thread)
        m_cancel->store(true);
}

void RouteList::finishArrange()
{
    // finished comes from the worker just before it stops, so wait() makes sure it has stopped
    // before deleteLater.
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    // When kept, the result replaces the whole plan, its nodes, matrix and road lines included;
    // changed() is emitted either way.
    if (!m_cancel->load()) {
        m_plan = *m_result;
        m_arranged = true;
    }
    emit busyChanged(false);
    emit changed();
}

} // namespace route
