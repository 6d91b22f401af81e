#include "map/MapBridge.h"

#include "map/MapWebPage.h"
#include "map/ScriptText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

// The resource bundle lives in a static library; make sure it is linked in
// and registered before the page is loaded.
static void initMapResources()
{
    Q_INIT_RESOURCE(zorvik_map_web);
}

namespace webmap
{

MapWindowHandle *MapWindow = nullptr;

namespace
{

const QLatin1String okMark("\x01ok");

// A script call as the page runs it: a failure is caught and handed back as a
// one-element list with its text; success ends with the mark. The try block
// stands at the top level, so declarations in the call stay global.
QString guarded(const QString &script)
{
    return QLatin1String("try{\n") + script + QLatin1String("\n;'\\x01ok'}catch(e){[String(e)]}");
}

struct ScriptAnswer {
    bool delivered = false;
    QVariant value;
};

// Runs a script in the page and waits (pumping events) for its value.
ScriptAnswer runAndWait(QWebEnginePage *page, const QString &script)
{
    auto answer = std::make_shared<ScriptAnswer>();
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [answer, loopRef](const QVariant &v) {
        answer->delivered = true;
        answer->value = v;
        if (loopRef)
            loopRef->quit();
    });
    if (!answer->delivered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *answer;
}

QString callExcerpt(const QString &script)
{
    const int max = 120;
    QString s = script.simplified();
    return s.size() > max ? s.left(max) + QStringLiteral("…") : s;
}

void setUserAgent(QWebEngineProfile *profile)
{
    const QString ours = QStringLiteral("ZorvikKontrahentow/1.0.3");
    const QString current = profile->httpUserAgent();
    if (!current.startsWith(ours))
        profile->setHttpUserAgent(ours + QLatin1Char(' ') + current);
}

} // namespace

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

QString MapPageDocument(const MapSettings &settings)
{
    auto lit = [](const QString &s) { return jsLiteral(s, u'\''); };
    const QString values =
        QLatin1String("{tileUrl:") + lit(settings.tileUrl) + QLatin1String(",tileAttribution:") +
        lit(settings.tileAttribution) + QLatin1String(",geocoderUrl:") + lit(settings.geocoderUrl) +
        QLatin1String(",trafficTileUrl:") + lit(settings.trafficTileUrl) +
        QLatin1String(",bicycleTileUrl:") + lit(settings.bicycleTileUrl) + QLatin1String("}");
    QString html = MapPageHtml();
    html.replace(QLatin1String("/*MAP_SETTINGS*/{}"), values);
    return html;
}

MapWindowHandle::MapWindowHandle(QWebEngineView *browser, const MapSettings &settings,
                                 QObject *parent)
    : QObject(parent), m_browser(browser), m_settings(settings)
{
    initMapResources();
    QWebEngineProfile *profile =
        browser->page() ? browser->page()->profile() : QWebEngineProfile::defaultProfile();
    setUserAgent(profile);
    auto *page = new MapWebPage(profile, browser);
    // The page comes from the program's resources and draws tiles and asks
    // the geocoder on the network.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    browser->setPage(page);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            onLoadingStarted();
        else
            onLoadingEnded();
    });
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setInterval(0);
    connect(&m_sendTimer, &QTimer::timeout, this, &MapWindowHandle::sendWaiting);
    load();
}

MapWindowHandle::~MapWindowHandle()
{
    if (MapWindow == this)
        MapWindow = nullptr;
}

QWebEngineView *MapWindowHandle::browser() const
{
    return m_browser;
}

const MapSettings &MapWindowHandle::settings() const
{
    return m_settings;
}

void MapWindowHandle::load()
{
    m_ready = false;
    m_browser->setHtml(MapPageDocument(m_settings), MapPageUrl());
}

void MapWindowHandle::onLoadingStarted()
{
    m_ready = false;
    // Calls still out in the document that is being replaced may never report
    // back; they no longer count.
    if (m_inFlight > 0) {
        ++m_generation;
        m_inFlight = 0;
    }
}

void MapWindowHandle::onLoadingEnded()
{
    if (!m_browser || m_browser->page()->isLoading())
        return;
    m_ready = true;
    sendWaiting();
}

void MapWindowHandle::sendWaiting()
{
    m_sendTimer.stop();
    if (!m_ready || !m_browser)
        return;
    while (!m_waiting.isEmpty()) {
        qsizetype n = 0, chars = 0;
        while (n < m_waiting.size() && n < maxBatchCalls && chars < maxBatchChars)
            chars += m_waiting.at(n++).size();
        const QStringList batch = m_waiting.mid(0, n);
        m_waiting.remove(0, n);
        if (batch.size() == 1)
            sendOne(batch.constFirst());
        else
            sendBatch(batch);
    }
}

void MapWindowHandle::noteFailure(const QVariant &answer, const QString &script)
{
    if (!m_error.isEmpty())
        return;
    QString why;
    if (answer.typeId() == QMetaType::QVariantList && !answer.toList().isEmpty())
        why = answer.toList().constLast().toString();
    else if (auto *page = qobject_cast<MapWebPage *>(m_browser ? m_browser->page() : nullptr))
        why = page->lastConsoleError();
    if (why.isEmpty())
        why = QStringLiteral("wywołanie nie powiodło się");
    m_error = QStringLiteral("Błąd skryptu strony mapy: %1 (wywołanie: %2)")
                  .arg(why, callExcerpt(script));
}

void MapWindowHandle::sendOne(const QString &script)
{
    ++m_inFlight;
    const quint64 generation = m_generation;
    QPointer<MapWindowHandle> self(this);
    m_browser->page()->runJavaScript(
        guarded(script), [self, generation, script](const QVariant &v) {
            if (!self || generation != self->m_generation)
                return;
            --self->m_inFlight;
            if (v.typeId() != QMetaType::QString || v.toString() != okMark)
                self->noteFailure(v, script);
        });
}

void MapWindowHandle::sendBatch(const QStringList &batch)
{
    // One script for many calls, each in its own guard at the top level. The
    // first call that throws ends the batch and is reported with its index.
    QString source;
    qsizetype size = 64;
    for (const QString &script : batch)
        size += script.size() + 96;
    source.reserve(size);
    source += QLatin1String("var zorvikBatchResult='\\x01ok';zorvikBatch:{\n");
    for (qsizetype i = 0; i < batch.size(); ++i) {
        source += QLatin1String("try{\n");
        source += batch.at(i);
        source += QLatin1String("\n}catch(e){zorvikBatchResult=[");
        source += QString::number(i);
        source += QLatin1String(",String(e)];break zorvikBatch}\n");
    }
    source += QLatin1String("}zorvikBatchResult");

    m_inFlight += int(batch.size());
    const quint64 generation = m_generation;
    QPointer<MapWindowHandle> self(this);
    m_browser->page()->runJavaScript(source, [self, generation, batch](const QVariant &v) {
        if (!self || generation != self->m_generation)
            return;
        self->m_inFlight -= int(batch.size());
        if (v.typeId() == QMetaType::QString && v.toString() == okMark)
            return;
        const QVariantList list = v.toList();
        if (v.typeId() == QMetaType::QVariantList && list.size() == 2) {
            self->noteFailure(v, batch.value(list.at(0).toInt()));
            return;
        }
        // The batch did not compile (one call has a syntax error), so none of
        // it ran: the calls go again one by one, and the faulty one reports.
        if (self->m_browser)
            for (const QString &script : batch)
                self->sendOne(script);
    });
}

void MapWindowHandle::throwPendingError()
{
    if (!m_error.isEmpty()) {
        const QString e = std::exchange(m_error, QString());
        throw ScriptError(e.toStdString());
    }
}

void MapWindowHandle::run(const QString &script)
{
    throwPendingError();
    if (!m_browser)
        throw ScriptError("Brak przeglądarki strony mapy.");
    m_waiting.append(script);
    if (!m_ready)
        return;
    if (m_waiting.size() >= maxBatchCalls)
        sendWaiting();
    else if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void MapWindowHandle::flush()
{
    sendWaiting();
    while (!m_ready || !m_waiting.isEmpty() || m_inFlight > 0) {
        if (!m_browser) {
            m_waiting.clear();
            m_inFlight = 0;
            throw ScriptError("Brak przeglądarki strony mapy.");
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    throwPendingError();
}

int MapWindowHandle::queuedCalls() const
{
    return int(m_waiting.size()) + m_inFlight;
}

QVariant MapWindowHandle::evaluate(const QString &script)
{
    flush();
    const ScriptAnswer a =
        runAndWait(m_browser->page(), QLatin1String("try{[0,(\n") + script +
                                          QLatin1String("\n)]}catch(e){[1,String(e)]}"));
    const QVariantList list = a.value.toList();
    if (!a.delivered || list.size() != 2)
        throw ScriptError(QStringLiteral("Błąd skryptu strony mapy (wywołanie: %1)")
                              .arg(callExcerpt(script))
                              .toStdString());
    if (list.at(0).toInt() != 0)
        throw ScriptError(QStringLiteral("Błąd skryptu strony mapy: %1 (wywołanie: %2)")
                              .arg(list.at(1).toString(), callExcerpt(script))
                              .toStdString());
    return list.at(1);
}

bool MapWindowHandle::showsMapPage() const
{
    return m_browser && m_browser->page()->url() == MapPageUrl();
}

void MapWindowHandle::restoreMapPage()
{
    if (m_browser && !showsMapPage())
        load();
}

void LoadMapPage(QWebEngineView *WebBrowser1, const MapSettings &settings)
{
    delete MapWindow;
    MapWindow = new MapWindowHandle(WebBrowser1, settings, WebBrowser1);
}

void RunMapScript(const QString &script)
{
    if (!MapWindow)
        throw ScriptError("Strona mapy nie jest wczytana.");
    MapWindow->run(script);
}

QString GetElementAttribute(QWebEngineView *browser, const QString &tagName, const QString &id,
                            const QString &attributeName)
{
    if (!browser || !browser->page())
        throw ScriptError("Invalid HTML document");
    // Calls sent to the map page before come first, in their order.
    if (MapWindow && MapWindow->browser() == browser)
        MapWindow->flush();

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
        jsLiteral(tagName.toUpper(), u'\'') + QLatin1Char(',') + jsLiteral(id, u'\'') +
        QLatin1Char(',') + jsLiteral(attributeName, u'\'') + QLatin1Char(')');
    const ScriptAnswer a = runAndWait(browser->page(), script);
    const QVariantList list = a.value.toList();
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
