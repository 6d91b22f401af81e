#include "map/GeocodeLane.h"

#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "text/Escape.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace webmap
{

GeocodeLane::GeocodeLane(const MapSettings &settings, QObject *parent) : QObject(parent)
{
    // A profile of its own is a network context of its own, with its own
    // connections to the geocoder. It keeps nothing: no cache, no cookies
    // on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    SetProgramUserAgent(m_profile);
    m_page = new QWebEnginePage(m_profile, this);
    // Never shown; it counts as shown all the same.
    m_bridge = PreparePage(m_page, this);
    connect(m_bridge, &PageBridge::geocodeAnswer, this,
            [this](int id, int status, const QString &lat, const QString &lng) {
                // A request given up meanwhile is not answered.
                if (m_requests.remove(id))
                    emit answered(id, status, lat, lng);
            });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_broken)
            return;
        if (!ok) {
            fail();
            return;
        }
        m_loaded = true;
        for (const QString &script : std::exchange(m_waiting, {}))
            m_page->runJavaScript(script);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                // A normal end outside a load is a process swap, as on the map page.
                if (status == QWebEnginePage::NormalTerminationStatus && m_page &&
                    !m_page->isLoading())
                    return;
                fail();
            });
    m_page->setHtml(PageDocument(QStringLiteral("geocodelane.html"), settings),
                    MapPageUrl().resolved(QUrl(QStringLiteral("geocodelane.html"))));
}

GeocodeLane::~GeocodeLane()
{
    // The page goes before its profile.
    delete m_page;
}

void GeocodeLane::start(int id, const QString &address)
{
    m_requests.insert(id, address);
    send(geocodeRequestCall(id, address));
}

bool GeocodeLane::cancel(int id)
{
    if (!m_requests.remove(id))
        return false;
    send(geocodeCancelCall(id));
    return true;
}

QHash<int, QString> GeocodeLane::takeRequests()
{
    return std::exchange(m_requests, {});
}

void GeocodeLane::send(const QString &script)
{
    if (m_broken || !m_page)
        return;
    if (!m_loaded)
        m_waiting.append(script);
    else
        m_page->runJavaScript(script);
}

void GeocodeLane::fail()
{
    if (m_broken)
        return;
    m_broken = true;
    m_loaded = false;
    m_waiting.clear();
    emit failed();
}

} // namespace webmap
