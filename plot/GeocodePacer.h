#pragma once

#include <QtGlobal>

namespace plot
{

// The pace of a plot run's geocoding requests: how many are in flight at
// once, the least time between their starts as the geocoder sees them, how
// long one may take, and when silence means the geocoder cannot be reached.
// Times are milliseconds of one clock of the caller's.
//
// The browser engine that sends the requests opens a few connections to one
// host and holds what is more in a queue of its own; a request waiting there
// has not gone out, and its time-out would run while it waits. So no more
// requests are in flight than the engine sends at once (maxParallel: the map
// page's six and as many from a second page of its own; the page says how
// many it has room for now, MapPage::geocodeSlots).
class GeocodePacer
{
  public:
    // Requests the browser engine sends to one host at once, from two pages.
    static constexpr int maxParallel = 12;
    // Requests in a row without any answer after which the geocoder is
    // taken as unreachable.
    static constexpr int unreachableAfter = 5;

    // GeocodeWaitMs: the time-out of one request.
    void setWaitMs(int ms) { m_waitMs = qMax(0, ms); }
    int waitMs() const { return m_waitMs; }
    // GeocodeIntervalMs: the least time between two starts.
    void setIntervalMs(int ms) { m_intervalMs = qMax(0, ms); }
    int intervalMs() const { return m_intervalMs; }
    // GeocodeParallel, within 1 and maxParallel.
    void setParallel(int n) { m_parallel = qBound(1, n, maxParallel); }
    int parallel() const { return m_parallel; }

    // A new run: nothing started, no silence.
    void reset();

    // When the next request may start, given `inFlight` requests out: -1
    // when it must wait for an answer, else the earliest time (it may start
    // at once when that is not after now).
    qint64 nextStart(int inFlight) const;
    // A request starts at `now`; returns when it times out.
    qint64 started(qint64 now);
    // The request started at `startedAt` ended at `now`: answered, or
    // `silent` (no answer: refused, timed out). True when this silence makes
    // the geocoder unreachable (said once per run).
    bool ended(qint64 startedAt, qint64 now, bool silent);
    int silentInRow() const { return m_silentInRow; }

  private:
    int m_waitMs = 2000;
    int m_intervalMs = 0;
    int m_parallel = 1;
    qint64 m_lastStart = 0;
    bool m_anyStarted = false;
    qint64 m_lastTrip = 0; // from the last request's start to its end
    int m_silentInRow = 0;
    bool m_gaveUp = false;
};

} // namespace plot
