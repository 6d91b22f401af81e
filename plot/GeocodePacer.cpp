#include "plot/GeocodePacer.h"

namespace plot
{

void GeocodePacer::reset()
{
    m_lastStart = 0;
    m_anyStarted = false;
    m_lastTrip = 0;
    m_silentInRow = 0;
    m_gaveUp = false;
}

qint64 GeocodePacer::nextStart(int inFlight) const
{
    if (inFlight >= m_parallel)
        return -1;
    if (m_intervalMs <= 0 || !m_anyStarted)
        return 0;
    // The interval counts between the starts as the geocoder sees them. A
    // request may reach it late (a connection to open, a busy machine), but
    // no later than its answer came back, so a little more than the interval
    // is kept: the last round trip, up to 100 ms.
    return m_lastStart + m_intervalMs + 5 + qMin<qint64>(100, m_lastTrip);
}

qint64 GeocodePacer::started(qint64 now)
{
    m_lastStart = now;
    m_anyStarted = true;
    return now + m_waitMs;
}

bool GeocodePacer::ended(qint64 startedAt, qint64 now, bool silent)
{
    m_lastTrip = now - startedAt;
    m_silentInRow = silent ? m_silentInRow + 1 : 0;
    if (m_gaveUp || m_silentInRow < unreachableAfter)
        return false;
    m_gaveUp = true;
    return true;
}

} // namespace plot
