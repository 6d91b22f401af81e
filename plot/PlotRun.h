#pragma once

#include "map/PlacedPins.h"
#include "plot/GeocodePacer.h"
#include "plot/PlotText.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace session
{
class Session;
}
namespace webmap
{
class MapPage;
struct MapSettings;
} // namespace webmap

namespace review
{
class ProvenanceStore;
}

namespace plot
{

class GeocodeCache;
class PlotFeed;

// How a plot run waits: for geocoder answers, and for the windows between
// partners. The program's waits dispatch events.
class WaitPolicy
{
  public:
    virtual ~WaitPolicy() = default;
    // Dispatches events for at most `ms` milliseconds; returns as soon as
    // `answered()` is true (it is asked after every round of events).
    virtual void waitForAnswer(int ms, const std::function<bool()> &answered) = 0;
    // Lets pending events run once (repaints, input, the page).
    virtual void pump() = 0;
};

// Waits by running the event loop.
class EventLoopWait : public WaitPolicy
{
  public:
    void waitForAnswer(int ms, const std::function<bool()> &answered) override;
    void pump() override;
};

// The plot run: places the home office and all customers and competitors
// (mode "0") or one partner (mode "1") on the map page; partners without
// stored coordinates are geocoded in up to three ever shorter address forms,
// and what is found is stored. Reports what it does through signals; shows
// nothing itself.
//
// Geocoding is paced: at most geocodeParallel() requests are in flight, two
// requests start at least geocodeIntervalMs() apart, and an attempt ends when
// its answer is in or after geocodeWaitMs() (the request is then aborted).
// Requests for later partners go out while earlier ones wait, but every log
// line, counter and stored row comes in partner order, as one request at a
// time would give them. After five requests in a row without any answer the
// geocoder is taken as unreachable: the run says so once (notice), asks it
// nothing more and counts the partners still without coordinates as not found.
class PlotRun : public QObject
{
    Q_OBJECT
  public:
    PlotRun(session::Session &session, WaitPolicy &wait, QObject *parent = nullptr);
    ~PlotRun() override;

    // Takes the pacing and the cache from the map settings ([Mapa]); without
    // this call a run waits 2000 ms, keeps no interval, sends one request at
    // a time and remembers nothing.
    void configure(const webmap::MapSettings &settings);
    // The time-out of each geocoding attempt (GeocodeWaitMs).
    void setGeocodeWaitMs(int ms) { m_pacer.setWaitMs(ms); }
    int geocodeWaitMs() const { return m_pacer.waitMs(); }
    // The least time between the starts of two requests (GeocodeIntervalMs).
    void setGeocodeIntervalMs(int ms) { m_pacer.setIntervalMs(ms); }
    int geocodeIntervalMs() const { return m_pacer.intervalMs(); }
    // Requests in flight at once (GeocodeParallel), at most what the
    // browser engine sends at once (GeocodePacer::maxParallel) and what the
    // page has room for (MapPage::geocodeSlots).
    void setGeocodeParallel(int n) { m_pacer.setParallel(n); }
    int geocodeParallel() const { return m_pacer.parallel(); }
    // The file of remembered answers (empty: none) and for how many days a
    // form not found is not asked again (0: asked every run).
    void setCacheFile(const QString &path);
    void setRetryNotFoundDays(int days) { m_retryDays = qMax(0, days); }
    // The geocoder's address, for the notice that it cannot be reached.
    void setGeocoderUrl(const QString &url) { m_geocoderUrl = url; }
    // RegeocodeChanged: a geocoded position found for another address than
    // the partner's today is geocoded afresh (on by default).
    void setRegeocodeChanged(bool on) { m_regeocodeChanged = on; }
    // The colour text of every page call (ColorToHtml(1)).
    void setColor(const QString &color) { m_color = color; }

    // Starts reading the partners of a run about to come (the same mode and
    // partner) now, so that the rows are read while the caller sets up the
    // map page. Throws when the query cannot be started.
    void prepare(const QString &mode, const QString &contractorId);
    // Runs to the end or until a stop is requested (Session); errors are
    // thrown after the run has been marked ended. A call while a run is in
    // progress returns at once.
    void run(const QString &mode, const QString &contractorId);
    bool running() const { return m_running; }

    // Counters of the last run.
    int currentCount() const { return m_current; }
    int newCount() const { return m_new; }
    int notFoundCount() const { return m_notFound; }
    // Every log line of the last run.
    QStringList logLines() const { return m_log; }
    // The partners of the last run left without a marker, in partner order.
    QList<Unplaced> unplaced() const { return m_unplaced; }
    // A partner has been placed by hand since: it leaves the list of those
    // without a marker, and its pin joins the run's pins unless the partner
    // has one there already.
    void placedByHand(const webmap::PlacedPin &pin);
    // The pins the last run put on the map, in the order put: what the
    // exports write, without asking the page.
    const webmap::PlacedPins &placedPins() const { return m_pins; }
    // Whether the run keeps its pins for an export, and with them their info
    // windows (only the HTML map writes them): both on by default; a batch
    // run that knows what it writes saves the memory of the rest.
    void setKeepPins(bool keep, bool withInfos = true)
    {
        m_keepPins = keep;
        m_keepInfos = withInfos;
    }
    // True when the last run stopped asking an unreachable geocoder.
    bool geocoderUnreachable() const { return m_unreachable; }
    // True when the last run was stopped before its last partner.
    bool stopped() const { return m_stopped; }
    // Partners (the office not counted) the last run finished, and of how
    // many; -1 when they had not all been read when it stopped.
    int partnersDone() const { return m_partnersDone; }
    int partnersTotal() const { return m_partnersTotal; }
    // Partners the plot query leaves out for want of any address; the last
    // run lists them among the unplaced (after the others) and in its log.
    int noAddressCount() const { return m_noAddress; }

  signals:
    void started();
    // The query has answered: `rows` partners (office included) follow, or
    // -1 when they are still being read; rowsCounted() then tells how many.
    void rowsRead(int rows);
    void rowsCounted(int rows);
    void logLine(const QString &line);
    // A partner was found (new) or given up (not found).
    void countsChanged(int current, int found, int notFound);
    // A good moment to show progress: `done` rows of `rows` are finished.
    void progress(int done, int current);
    // Something the user must know that is no log line (the geocoder cannot
    // be reached, the geocoding cache cannot be used), said once each.
    void notice(const QString &text);
    // The run has ended (also after an error); `completed` is false then.
    void finished(bool completed);

  private:
    struct Walk;
    void addLog(const QString &line);
    void listNoAddress(const QString &mode, const QString &contractorId);
    void recordFound(const PlotRow &row, AddressForm form, const QString &latitude,
                     const QString &longitude);
    std::unique_ptr<PlotFeed> startFeed(const QString &mode, const QString &contractorId);

    session::Session &m_session;
    WaitPolicy &m_wait;
    GeocodePacer m_pacer;
    int m_retryDays = 0;
    QString m_cacheFile;
    std::unique_ptr<GeocodeCache> m_cache;
    QString m_cacheNotice; // not yet said
    // The origins of the positions stored, in the cache file beside it.
    std::unique_ptr<review::ProvenanceStore> m_provenance;
    bool m_regeocodeChanged = true;
    QString m_geocoderUrl;
    QString m_color = QStringLiteral("010000");
    bool m_running = false;
    int m_current = 0;
    int m_new = 0;
    int m_notFound = 0;
    bool m_unreachable = false;
    bool m_stopped = false;
    int m_partnersDone = 0;
    int m_partnersTotal = -1;
    int m_noAddress = 0;
    QStringList m_log;
    QList<Unplaced> m_unplaced;
    webmap::PlacedPins m_pins;
    bool m_keepPins = true;
    bool m_keepInfos = true;
    std::unique_ptr<PlotFeed> m_feed; // prepared for the next run
    QString m_feedMode;
    QString m_feedContractor;
    bool m_feedPinFields = true; // the prepared feed makes the pins' fields
};

} // namespace plot
