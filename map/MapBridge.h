#pragma once

#include "map/MapPage.h"
#include "map/MapSettings.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <stdexcept>

class QWebEnginePage;
class QWebEngineProfile;

namespace webmap
{

class GeocodeLane;
class MapWebPage;
class PageBridge;

// A script call that failed in the page, or a page that is not there.
class ScriptError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The interactive map page in one browser page (MapWindow): the program's
// only way to drive it.
//
// Script calls do not wait for the page: run() collects the call and returns,
// so that a hundred thousand markers can be sent in a row. The calls collected
// go to the browser together, as one script, when the event loop next runs, when
// a thousand have gathered or at flush(); nothing goes before the page has
// finished loading. They run in the page in the order given, each in a guard of
// its own; an exception that one throws is kept (the rest of its batch is not
// run) and raised as ScriptError by the next run(), flush() or evaluate().
//
// Every wait on the page is bounded (waitLimitMs). When the page's render
// process ends (killed, out of memory) every wait and call fails with
// ScriptError, and ensureMapPage() loads the page afresh.
class WebMapPage : public QObject, public MapPage
{
    Q_OBJECT
  public:
    // Makes the browser page (owned by `parent`'s tree through this object
    // unless a view takes it) and loads the interactive page into it.
    WebMapPage(QWebEngineProfile *profile, const MapSettings &settings, QObject *parent = nullptr);
    ~WebMapPage() override;

    QWebEnginePage *page() const;
    const MapSettings &settings() const;
    // The object the page reports its events through.
    PageBridge *bridge() const { return m_bridge; }

    // Queues one script call; calls run in order, after the page has loaded.
    // Throws ScriptError when an earlier queued call has failed in the page.
    void run(const QString &script);
    // Waits (pumping events) until the page has loaded and every queued call
    // has run; throws the first failure since the last flush.
    void flush() override;
    // Runs every queued call, then the given script, and returns its value
    // (as runJavaScript gives it). Throws ScriptError when anything failed.
    QVariant evaluate(const QString &script);
    // Calls handed to the browser whose end has not been reported yet, plus
    // those kept until the page has loaded.
    int queuedCalls() const;

    // True when the browser shows the interactive map page.
    bool showsMapPage() const;
    // Loads the interactive map page again when the browser shows another page.
    void restoreMapPage();
    // Loads another page (the lookup page, an exported file) into the browser.
    void loadUrl(const QUrl &url);
    // The value of the attribute of the last element with that tag and id,
    // after every queued call has run.
    QString domValue(const QString &tagName, const QString &id, const QString &attributeName);
    // True after the page's render process ended, until the page is loaded again.
    bool renderProcessEnded() const { return m_dead; }

    // The longest a wait on the page may take (60 s unless set).
    void setWaitLimitMs(int ms) { m_waitLimitMs = ms; }
    int waitLimitMs() const { return m_waitLimitMs; }

    // MapPage
    void ensureMapPage() override;
    void clearMarkers() override;
    void putMarker(const QString &address, const QString &description, const QString &n,
                   const QString &e, const QString &markerCode, const QString &color) override;
    void geocode(const QString &address, const QString &description, const QString &markerCode,
                 const QString &color) override;
    QString takeResult() override;
    int placeQueuedMarkers() override;
    void fitToMarkers() override;
    bool showPartner() override;
    void putMarkers(const QList<StoredMarker> &markers) override;
    void sendMarkerInfos() override;
    void sendMarkerInfosWhenIdle() override;
    void setGeocodeParallel(int n) override;
    int geocodeSlots() const override;
    void startGeocode(int id, const QString &address) override;
    void cancelGeocode(int id) override;
    QList<GeocodeAnswer> takeGeocodeAnswers() override;
    // True while a second page asks the geocoder beside this one
    // (setGeocodeParallel beyond what one page sends at once).
    GeocodeLane *geocodeLane() const { return m_lane; }
    // Starts asking the geocoder for its candidates for `query` (a text as
    // the user typed it) at once; the answer comes as the bridge's
    // candidatesAnswer(id, ...). cancelGeocode(id) gives it up.
    void startCandidates(int id, const QString &query);

  signals:
    // The page called alert().
    void alert(const QString &text);
    // A page failed to load.
    void loadFailed(const QUrl &url);
    // The page's render process ended; `reason` says how, in Polish.
    void renderProcessTerminated(const QString &reason);

  private:
    void load();
    void sendWaiting();
    void sendOne(const QString &script);
    void sendBatch(const QStringList &batch);
    void noteFailure(const QVariant &answer, const QString &script);
    void onLoadingStarted();
    void onLoadingEnded();
    void onRenderProcessTerminated(int status, int exitCode);
    void throwPendingError();
    void sendGeocode(int id, const QString &address);
    void onLaneFailed();
    void throwIfDead() const;
    // Runs a script in the page and waits (bounded) for its value.
    bool runAndWait(const QString &script, QVariant *value);

    static constexpr int maxBatchCalls = 1000;
    static constexpr int maxBatchChars = 1 << 20;

    QPointer<MapWebPage> m_page;
    MapSettings m_settings;
    PageBridge *m_bridge = nullptr;
    QStringList m_waiting;     // not yet handed to the browser
    QTimer m_sendTimer;        // hands the waiting calls over when the event loop runs
    bool m_ready = false;      // the browser has no load in progress
    bool m_mapLoading = false; // the interactive page is being loaded
    bool m_dead = false;       // the render process has ended
    QString m_deathReason;
    int m_inFlight = 0;             // handed to the browser, not yet reported
    quint64 m_generation = 0;       // raised when a new document replaces the old one
    QString m_error;                // first failure not yet raised
    QList<GeocodeAnswer> m_answers; // geocoding answers not yet taken
    int m_geocodeParallel = 1;
    QSet<int> m_geocodesHere; // requests out from this page (not from the lane)
    // The second page for requests beyond what this one sends at once, while
    // a run wants more than that (setGeocodeParallel).
    GeocodeLane *m_lane = nullptr;
    // The info texts of marker lists the page has not had yet: list -> text.
    QList<QPair<int, QString>> m_pendingInfos;
    int m_lastInfoList = 0;
    int m_waitLimitMs = 60000;
};

// The address under which the interactive map page is shown; the page's
// scripts, styles and pictures are resources below it.
QUrl MapPageUrl();
// The page text as the program holds it (settings not yet filled in).
QString MapPageHtml();
// The page text with the map service settings filled in.
QString MapPageDocument(const MapSettings &settings);

// A page of the resource bundle (its name in the folder of MapPageUrl()) with
// the map service settings filled in as in MapPageDocument().
QString PageDocument(const QString &name, const MapSettings &settings);
// Readies a page of the program's resources for its work: it may reach
// addresses on the network, counts as shown, and has a PageBridge (owned by
// `owner`) published to it as "bridge" over a web channel of its own.
PageBridge *PreparePage(QWebEnginePage *page, QObject *owner);
// Names the program at the head of the profile's User-Agent (the public
// geocoder's usage rules ask for it).
void SetProgramUserAgent(QWebEngineProfile *profile);

// Makes the interactive map page for a browser (MapWindow): the page object
// is created in the profile and loaded; the caller shows it in its view.
WebMapPage *LoadMapPage(QWebEngineProfile *profile, const MapSettings &settings, QObject *parent);
// Runs one script call on the page (MapWindow).
void RunMapScript(WebMapPage *MapWindow, const QString &script);
// The value of the attribute of the last element with that tag and exact id.
QString GetElementAttribute(QWebEnginePage *page, const QString &tagName, const QString &id,
                            const QString &attributeName);
// Six upper-case hex digits, red green blue, from red in the lowest byte.
QString ColorToHtml(quint32 color);

} // namespace webmap
