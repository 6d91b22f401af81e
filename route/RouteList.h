#pragma once

#include "route/RoutePlan.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <memory>

class QThread;

namespace route
{

// The stops of the "Trasa" panel and their plan: what the panel shows and
// edits, without widgets. Stops are added in the order picked (to the last
// day); "Ułóż trasę" (arrange()) orders them and shares them among days on a
// worker thread; removing or moving a stop by hand re-times the plan without
// ordering it again. Every change ends with changed().
class RouteList : public QObject
{
    Q_OBJECT
  public:
    explicit RouteList(QObject *parent = nullptr);
    ~RouteList() override;

    // The most stops a plan holds: a day-by-day visit plan, not a mailing
    // list; the ordering and the plan's travel matrix (which grows with the
    // square of the stops) stay quick up to here.
    static constexpr int maxStops = 500;

    enum class AddResult { Added, AlreadyThere, NoPosition, Busy, Full };
    // A stop without a position is refused (*why says so, in Polish); one
    // already there (same code) changes nothing; nothing is added while the
    // stops are being arranged, nor beyond maxStops.
    AddResult add(const RouteStop &stop, QString *why = nullptr);
    // Adds many at once (one changed()); returns how many were added, lists
    // the codes refused for want of a position and counts those refused
    // because the plan was full.
    int addAll(const QList<RouteStop> &stops, QStringList *withoutPosition = nullptr,
               int *overLimit = nullptr);
    bool contains(const QString &code) const;
    // The codes of the stops in the plan.
    QSet<QString> codes() const;
    int count() const { return m_plan.stopCount(); }
    void removeAt(int day, int index);
    // Moves a stop (to another day too); re-timed, not re-ordered. False when
    // the places are not in the plan.
    bool move(int fromDay, int fromIndex, int toDay, int toIndex);
    void clear();

    void setSettings(const RouteSettings &settings);
    const RouteSettings &settings() const { return m_settings; }
    void setStart(const GeoPoint &at, const QString &label);
    void clearStart();
    bool hasStart() const { return m_hasStart; }
    void setEnd(const GeoPoint &at, const QString &label);
    void clearEnd();
    bool hasEnd() const { return m_hasEnd; }

    // Orders the stops now in the list on a worker thread; false (nothing
    // starts) while one is running or when the list is empty. Edits are
    // refused while it runs.
    bool arrange();
    bool busy() const { return m_thread != nullptr; }
    // Gives up the ordering that runs (the list stays as it was).
    void cancel();
    // Whether the plan is the ordering's (not changed by hand since).
    bool arranged() const { return m_arranged; }

    const RoutePlan &plan() const { return m_plan; }
    // An opened plan replaces the list.
    void setPlan(const RoutePlan &plan);

  signals:
    void changed();
    void busyChanged(bool busy);
    void progress(const QString &text);

  private:
    void rebuild();
    void finishArrange();

    RoutePlan m_plan;
    RouteSettings m_settings;
    bool m_hasStart = false;
    GeoPoint m_start;
    QString m_startLabel;
    bool m_hasEnd = false;
    GeoPoint m_end;
    QString m_endLabel;
    bool m_arranged = false;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::shared_ptr<RoutePlan> m_result;
};

} // namespace route
