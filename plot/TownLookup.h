#pragma once

#include "review/ReviewCheck.h"

#include <QElapsedTimer>
#include <QHash>
#include <optional>

namespace webmap
{
class MapPage;
}

namespace plot
{

class GeocodeCache;
class WaitPolicy;

// Where the geocoder puts a postal code and town (the run's second address
// form), for the review's "far from its town": the geocoding cache first,
// then the page's geocoder, one request at a time and at least the interval
// apart, each ended by its answer or the time-out. Answers go to the cache
// as the run's do; a form not found lately is not asked again. After five
// requests in a row without any answer nothing more is asked.
class TownLookup
{
  public:
    TownLookup(webmap::MapPage &page, GeocodeCache *cache, WaitPolicy &wait);

    void setIntervalMs(int ms) { m_intervalMs = qMax(0, ms); }
    void setWaitMs(int ms) { m_waitMs = qMax(1, ms); }
    void setRetryNotFoundDays(int days) { m_retryDays = qMax(0, days); }
    // Every form is asked from the geocoder, none read from the cache (the
    // answers still go there).
    void setAskAfresh(bool on) { m_askAfresh = on; }
    // Requests in a row without any answer, carried over from an earlier
    // lookup of the same work.
    int silentInRow() const { return m_silentInRow; }
    void setSilentInRow(int n) { m_silentInRow = qMax(0, n); }

    std::optional<review::LatLon> locate(const QString &postal, const QString &city);
    // Any address form as the run sends it (addressSent), the same way.
    std::optional<review::LatLon> locateForm(const QString &form);
    // As the review's check asks it.
    review::TownLocator locator()
    {
        return [this](const QString &postal, const QString &city) { return locate(postal, city); };
    }

    int requestsSent() const { return m_sent; }
    bool unreachable() const { return m_silentInRow >= 5; }

  private:
    webmap::MapPage &m_page;
    GeocodeCache *m_cache;
    WaitPolicy &m_wait;
    int m_intervalMs = 1000;
    int m_waitMs = 2000;
    int m_retryDays = 30;
    int m_sent = 0;
    int m_silentInRow = 0;
    bool m_askAfresh = false;
    int m_nextId = 1000000; // apart from the run's request ids
    QElapsedTimer m_sinceLast;
};

} // namespace plot
