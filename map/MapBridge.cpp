#include "map/MapBridge.h"

#include "map/GeocodeLane.h"
#include "map/MapWebPage.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "text/Escape.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <memory>

// The resource bundle lives in a static library; make sure it is linked in
// and registered before the page is loaded.
static void initMapResources()
{
    Q_INIT_RESOURCE(zorvik_map_web);
}

namespace webmap
{

void SetProgramUserAgent(QWebEngineProfile *profile)
{
    const QString ours = QStringLiteral("ZorvikKontrahentow/1.0.3");
    const QString current = profile->httpUserAgent();
    if (!current.startsWith(ours))
        profile->setHttpUserAgent(ours + QLatin1Char(' ') + current);
}

QUrl MapPageUrl()
{
    return QUrl(QStringLiteral("qrc:/zorvik/map/map.html"));
}

QString MapPageHtml()
{
    static const QString html = [] {
        initMapResources();
        QFile f(QStringLiteral(":/zorvik/map/map.html"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }();
    return html;
}

namespace
{

QString withSettings(QString html, const MapSettings &settings)
{
    const QString values =
        QString::fromUtf8(QJsonDocument(settings.pageSettings()).toJson(QJsonDocument::Compact));
    // "</" inside the values could end the script element they stand in.
    QString safe = values;
    safe.replace(QLatin1String("</"), QLatin1String("<\\/"));
    html.replace(QLatin1String("/*MAP_SETTINGS*/{}"), safe);
    return html;
}

} // namespace

PageBridge *PreparePage(QWebEnginePage *page, QObject *owner)
{
    // The page comes from the program's resources and reaches the network.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // A page that counts as shown has its timers run as set, not held back
    // as a hidden page's are.
    page->setVisible(true);
    auto *bridge = new PageBridge(owner);
    auto *channel = new QWebChannel(owner);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    return bridge;
}

QString MapPageDocument(const MapSettings &settings)
{
    return withSettings(MapPageHtml(), settings);
}

QString PageDocument(const QString &name, const MapSettings &settings)
{
    initMapResources();
    QFile f(QStringLiteral(":/zorvik/map/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return withSettings(QString::fromUtf8(f.readAll()), settings);
}

WebMapPage::WebMapPage(QWebEngineProfile *profile, const MapSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    initMapResources();
    if (!profile)
        profile = QWebEngineProfile::defaultProfile();
    SetProgramUserAgent(profile);
    m_page = new MapWebPage(profile, this);
    // The page draws tiles and asks the geocoder. Without a view (the batch
    // mode) it counts as shown; a view that takes the page sets this from
    // then on.
    m_bridge = PreparePage(m_page, this);
    connect(m_bridge, &PageBridge::geocodeAnswer, this,
            [this](int id, int status, const QString &lat, const QString &lng) {
                m_geocodesHere.remove(id);
                m_answers.append(GeocodeAnswer{id, GeocodeAnswer::Status(status), lat, lng});
            });
    connect(m_page, &MapWebPage::alert, this, &WebMapPage::alert);
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                    onLoadingStarted();
                    return;
                }
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    emit loadFailed(info.url());
                onLoadingEnded();
            });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                onRenderProcessTerminated(int(status), exitCode);
            });
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setInterval(0);
    connect(&m_sendTimer, &QTimer::timeout, this, &WebMapPage::sendWaiting);
    load();
}

WebMapPage::~WebMapPage() = default;

QWebEnginePage *WebMapPage::page() const
{
    return m_page;
}

const MapSettings &WebMapPage::settings() const
{
    return m_settings;
}

void WebMapPage::load()
{
    m_ready = false;
    m_dead = false;
    m_deathReason.clear();
    m_waiting.clear();
    m_error.clear();
    ++m_generation;
    m_inFlight = 0;
    m_geocodesHere.clear();
    m_mapLoading = true;
    m_page->setHtml(MapPageDocument(m_settings), MapPageUrl());
}

void WebMapPage::loadUrl(const QUrl &url)
{
    m_ready = false;
    m_mapLoading = false;
    m_waiting.clear();
    m_page->load(url);
}

void WebMapPage::onRenderProcessTerminated(int status, int exitCode)
{
    if (status == int(QWebEnginePage::NormalTerminationStatus) && m_page && !m_page->isLoading())
        return; // a process swap of a normal navigation
    m_dead = true;
    m_ready = false;
    ++m_generation;
    m_inFlight = 0;
    m_geocodesHere.clear();
    m_waiting.clear();
    QString how;
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        how = QStringLiteral("uległ awarii");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        how = QStringLiteral("został zabity");
        break;
    default:
        how = QStringLiteral("zakończył się");
        break;
    }
    m_deathReason =
        QStringLiteral("Proces przeglądarki strony mapy %1 (kod %2); strona zostanie wczytana "
                       "ponownie przy następnym nanoszeniu.")
            .arg(how)
            .arg(exitCode);
    emit renderProcessTerminated(m_deathReason);
}

void WebMapPage::throwIfDead() const
{
    if (m_dead)
        throw ScriptError(m_deathReason.toStdString());
    if (!m_page)
        throw ScriptError("Brak przeglądarki strony mapy.");
}

void WebMapPage::onLoadingStarted()
{
    m_ready = false;
    // Calls still out in the document that is being replaced may never report
    // back; they no longer count.
    if (m_inFlight > 0) {
        ++m_generation;
        m_inFlight = 0;
    }
}

void WebMapPage::onLoadingEnded()
{
    if (!m_page || m_page->isLoading() || m_dead)
        return;
    m_mapLoading = false;
    m_ready = true;
    sendWaiting();
}

bool WebMapPage::showsMapPage() const
{
    // The map page on its way in counts as shown: loading it again would
    // only start the load over.
    return m_page && !m_dead && (m_page->url() == MapPageUrl() || m_mapLoading);
}

void WebMapPage::restoreMapPage()
{
    if (m_page && !showsMapPage())
        load();
}

void WebMapPage::ensureMapPage()
{
    restoreMapPage();
}

void WebMapPage::clearMarkers()
{
    m_pendingInfos.clear();
    run(QStringLiteral("ClearMarkers()"));
}

void WebMapPage::putMarker(const QString &address, const QString &description, const QString &n,
                           const QString &e, const QString &markerCode, const QString &color)
{
    run(codeAddress3Call(address, description, n, e, markerCode, color));
}

void WebMapPage::geocode(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color)
{
    run(QStringLiteral("document.getElementById('result').value=''"));
    run(codeAddress2Call(address, description, markerCode, color));
}

QString WebMapPage::takeResult()
{
    return evaluate(QStringLiteral("takeGeocodeResult()")).toString();
}

void WebMapPage::putMarkers(const QList<StoredMarker> &markers)
{
    if (markers.isEmpty())
        return;
    // One JSON text of numbers for the lot: the page reads it in one go,
    // which costs a fraction of one call text per marker. The info texts,
    // most of the bytes, are only wanted when a window opens: they stay here,
    // numbered by list, until sendMarkerInfos().
    const int list = ++m_lastInfoList;
    QString script, infos, approximate;
    script.reserve(markers.size() * 32 + 64);
    script += QLatin1String("putMarkers(JSON.parse('[");
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const StoredMarker &m = markers.at(i);
        const MarkerText text = m.text.head.isEmpty()
                                    ? storedMarkerText(m.n, m.e, m.markerCode, m.description)
                                    : m.text;
        if (i > 0)
            script += QLatin1Char(',');
        script += text.head;
        infos += text.info;
        if (m.approximate) {
            if (!approximate.isEmpty())
                approximate += QLatin1Char(',');
            approximate += QString::number(i);
        }
    }
    script += QLatin1String("]'),");
    script += QString::number(list);
    script += QLatin1String(",[");
    script += approximate;
    script += QLatin1String("])");
    m_pendingInfos.append({list, infos});
    run(script);
}

void WebMapPage::sendMarkerInfosWhenIdle()
{
    if (!m_pendingInfos.isEmpty())
        QTimer::singleShot(0, this, &WebMapPage::sendMarkerInfos);
}

void WebMapPage::sendMarkerInfos()
{
    for (const auto &[list, infos] : std::as_const(m_pendingInfos))
        run(QLatin1String("setMarkerInfos(") + QString::number(list) + QLatin1String(",'") + infos +
            QLatin1String("')"));
    m_pendingInfos.clear();
}

void WebMapPage::setGeocodeParallel(int n)
{
    m_geocodeParallel = n;
    if (n > GeocodeLane::capacity && !m_lane) {
        // Made now, so that it has loaded when the run's requests come.
        m_lane = new GeocodeLane(m_settings, this);
        connect(m_lane, &GeocodeLane::answered, this,
                [this](int id, int status, const QString &lat, const QString &lng) {
                    m_answers.append(GeocodeAnswer{id, GeocodeAnswer::Status(status), lat, lng});
                });
        connect(m_lane, &GeocodeLane::failed, this, &WebMapPage::onLaneFailed);
    } else if (m_lane && n <= GeocodeLane::capacity && m_lane->inFlight() == 0) {
        // No longer needed.
        m_lane->deleteLater();
        m_lane = nullptr;
    }
}

int WebMapPage::geocodeSlots() const
{
    return m_lane && m_lane->loaded() ? 2 * GeocodeLane::capacity : GeocodeLane::capacity;
}

void WebMapPage::startGeocode(int id, const QString &address)
{
    // To whichever of the two pages has fewer out.
    if (m_lane && m_lane->loaded() && m_lane->inFlight() < m_geocodesHere.size()) {
        m_lane->start(id, address);
        return;
    }
    sendGeocode(id, address);
}

void WebMapPage::sendGeocode(int id, const QString &address)
{
    m_geocodesHere.insert(id);
    run(geocodeRequestCall(id, address));
    // The request goes out now, not when the event loop next runs: its start
    // is what the interval and the time-out are counted from.
    sendWaiting();
}

void WebMapPage::onLaneFailed()
{
    // What the lane held is asked from this page; a lane is made again only
    // when a later run asks for one (setGeocodeParallel).
    GeocodeLane *lane = std::exchange(m_lane, nullptr);
    const QHash<int, QString> held = lane->takeRequests();
    lane->deleteLater();
    try {
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            sendGeocode(it.key(), it.value());
    } catch (const ScriptError &) {
        // This page has failed too: the run finds that out by itself, and
        // the requests end by their time-outs.
    }
}

void WebMapPage::startCandidates(int id, const QString &query)
{
    run(QLatin1String("candidatesRequest(") + QString::number(id) + QLatin1Char(',') +
        escape::scriptLiteral(query, u'\'') + QLatin1Char(')'));
    sendWaiting();
}

void WebMapPage::cancelGeocode(int id)
{
    if (m_lane && m_lane->cancel(id))
        return;
    m_geocodesHere.remove(id);
    run(geocodeCancelCall(id));
    sendWaiting();
}

QList<GeocodeAnswer> WebMapPage::takeGeocodeAnswers()
{
    return std::exchange(m_answers, {});
}

int WebMapPage::placeQueuedMarkers()
{
    return evaluate(QStringLiteral("placeMarkersNow()")).toInt();
}

void WebMapPage::fitToMarkers()
{
    evaluate(QStringLiteral("fitToMarkers()"));
}

bool WebMapPage::showPartner()
{
    sendMarkerInfos();
    return evaluate(QStringLiteral("showPartner()")).toBool();
}

QString WebMapPage::domValue(const QString &tagName, const QString &id,
                             const QString &attributeName)
{
    flush();
    return GetElementAttribute(m_page, tagName, id, attributeName);
}

WebMapPage *LoadMapPage(QWebEngineProfile *profile, const MapSettings &settings, QObject *parent)
{
    return new WebMapPage(profile, settings, parent);
}

void RunMapScript(WebMapPage *MapWindow, const QString &script)
{
    if (!MapWindow)
        throw ScriptError("Strona mapy nie jest wczytana.");
    MapWindow->run(script);
}

QString GetElementAttribute(QWebEnginePage *page, const QString &tagName, const QString &id,
                            const QString &attributeName)
{
    if (!page)
        throw ScriptError("Invalid HTML document");
    // Calls sent to the interactive page before come first, in their order.
    if (auto *owner = qobject_cast<WebMapPage *>(page->parent()))
        owner->flush();

    // An element's current property wins over its markup attribute (the value
    // of an input is what the page last set); an element with neither fails.
    const QString script =
        QLatin1String("(function(tag,id,name){"
                      "if(!(document instanceof HTMLDocument))return['doc'];"
                      "var body=document.body;if(!body)return['body'];"
                      "var list=body.getElementsByTagName(tag),result='';"
                      "for(var i=0;i<list.length;i++){var el=list[i];if(el.id!==id)continue;"
                      "var v=null;if(name in el){var p=el[name];"
                      "if(p!==null&&p!==undefined&&typeof p!=='object'&&typeof p!=='function')"
                      "v=String(p);}"
                      "if(v===null)v=el.getAttribute(name);"
                      "if(v===null)return['attr'];result=v;}"
                      "return['ok',result];})(") +
        escape::scriptLiteral(tagName.toUpper(), u'\'') + QLatin1Char(',') +
        escape::scriptLiteral(id, u'\'') + QLatin1Char(',') +
        escape::scriptLiteral(attributeName, u'\'') + QLatin1Char(')');
    auto answer = std::make_shared<QVariant>();
    auto delivered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [answer, delivered, loopRef](const QVariant &v) {
        *answer = v;
        *delivered = true;
        if (loopRef)
            loopRef->quit();
    });
    if (!*delivered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QVariantList list = answer->toList();
    const QString kind = list.isEmpty() ? QString() : list.at(0).toString();
    if (kind == QLatin1String("ok") && list.size() == 2)
        return list.at(1).toString();
    if (kind == QLatin1String("body"))
        throw ScriptError("Can't find <body> element");
    if (kind == QLatin1String("attr"))
        throw ScriptError(QStringLiteral("Element %1 o id \"%2\" nie ma atrybutu \"%3\".")
                              .arg(tagName.toUpper(), id, attributeName)
                              .toStdString());
    throw ScriptError("Invalid HTML document");
}

QString ColorToHtml(quint32 color)
{
    return QString::asprintf("%02X%02X%02X", unsigned(color & 0xFF), unsigned((color >> 8) & 0xFF),
                             unsigned((color >> 16) & 0xFF));
}

} // namespace webmap
