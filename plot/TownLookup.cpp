/*
 * Finds a town's position from a postal code and city: the row's City address form is read from
 * the geocoding cache unless asking afresh, then sent to the map page's geocoder after the wait
 * since the previous request has passed. The answer is gathered by polling the page's answers for
 * this request's id while the wait policy waits. A found answer is checked, cached and returned,
 * and a not-found one is cached. Requests that get no answer, or an Unreachable status, raise
 * silentInRow; at five, unreachable() ends all further requests.
 */
#include "plot/TownLookup.h"

#include "map/MapPage.h"
#include "plot/GeocodeCache.h"
#include "plot/PlotRun.h"
#include "plot/PlotText.h"

namespace plot
{

namespace
{

// Both texts must parse as numbers, or there is no position: "52.1" with an empty longitude gives
// nullopt.
std::optional<review::LatLon> position(const QString &latitude, const QString &longitude)
{
    bool okN = false, okE = false;
    const double n = latitude.toDouble(&okN);
    const double e = longitude.toDouble(&okE);
    if (!okN || !okE)
        return std::nullopt;
    return review::LatLon{n, e};
}

} // namespace

TownLookup::TownLookup(webmap::MapPage &page, GeocodeCache *cache, WaitPolicy &wait)
    : m_page(page), m_cache(cache), m_wait(wait)
{
}

std::optional<review::LatLon> TownLookup::locate(const QString &postal, const QString &city)
{
    PlotRow row;
    row.postal = postal;
    row.city = city;
    if (isEmptyForm(row, AddressForm::City))
        return std::nullopt;
    return locateForm(addressSent(row, AddressForm::City));
}

std::optional<review::LatLon> TownLookup::locateForm(const QString &form)
{
    if (m_cache && !m_askAfresh) {
        const GeocodeCache::Entry known = m_cache->lookup(form);
        if (known.known && known.found)
            return position(known.latitude, known.longitude);
        // A cached not-found answer younger than m_retryDays stops the request: with 30 days, an
        // answer from 10 days ago returns nullopt without asking. With 0 days the form is always
        // asked again.
        if (known.known && m_retryDays > 0 &&
            known.answered.addDays(m_retryDays) > QDateTime::currentDateTimeUtc())
            return std::nullopt;
    }
    if (unreachable())
        return std::nullopt;
    // The interval counts from the last request of any kind this program
    // may have sent just before: the first one waits it too.
    const qint64 waited = m_sinceLast.isValid() ? m_sinceLast.elapsed() : 0;
    // With the interval at 1000 and 300 ms gone since the last request, this waits 705 ms. The
    // callback never reports done, so the whole time is waited.
    if (waited < m_intervalMs + 5)
        m_wait.waitForAnswer(int(m_intervalMs + 5 - waited), [] { return false; });

    const int id = m_nextId++;
    m_sinceLast.start();
    ++m_sent;
    m_page.startGeocode(id, form);
    std::optional<webmap::GeocodeAnswer> answer;
    const auto collect = [&] {
        for (const webmap::GeocodeAnswer &a : m_page.takeGeocodeAnswers())
            if (a.id == id)
                answer = a;
        return answer.has_value();
    };
    m_wait.waitForAnswer(m_waitMs, collect);
    // One last collect catches an answer that came in just as the wait ended. Without it, the
    // request is cancelled and counted as silent.
    if (!answer && !collect()) {
        m_page.cancelGeocode(id);
        ++m_silentInRow;
        return std::nullopt;
    }
    // Any answer other than Unreachable resets the count, so only consecutive silences reach the
    // limit of five.
    m_silentInRow = answer->status == webmap::GeocodeAnswer::Unreachable ? m_silentInRow + 1 : 0;
    if (answer->status == webmap::GeocodeAnswer::Found) {
        const Answer checked = parseAnswer(answer->latitude + QLatin1Char(':') + answer->longitude);
        if (!checked.found)
            return std::nullopt;
        if (m_cache)
            m_cache->rememberFound(form, checked.latitude, checked.longitude);
        return position(checked.latitude, checked.longitude);
    }
    if (answer->status == webmap::GeocodeAnswer::NotFound && m_cache)
        m_cache->rememberNotFound(form);
    return std::nullopt;
}

} // namespace plot
