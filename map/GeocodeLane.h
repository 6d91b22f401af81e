#pragma once

#include "map/MapSettings.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebEnginePage;
class QWebEngineProfile;

namespace webmap
{

class PageBridge;

// A second way out for the plot run's geocoding requests, beside the map
// page: a page without a view and without a map, in a browser profile of its
// own, that only asks the geocoder (the map page's request code, requests.js).
// The browser engine sends at most `capacity` requests at once to one host
// from one profile and holds the others in its own queue; with this lane
// twice as many can be out at once.
//
// Requests given before the page has loaded wait here and go out when it
// has. When the page cannot load or its render process ends, failed() says
// so once; the requests it held are then takeRequests()'s to send another way.
class GeocodeLane : public QObject
{
    Q_OBJECT
  public:
    static constexpr int capacity = 6;

    explicit GeocodeLane(const MapSettings &settings, QObject *parent = nullptr);
    ~GeocodeLane() override;

    // Asks the geocoder for `address` (an address form as sent); the answer
    // comes as answered(id, ...).
    void start(int id, const QString &address);
    // Gives the request up: it is aborted and never answered. False when
    // this lane does not hold it.
    bool cancel(int id);
    // Requests given and neither answered nor given up.
    int inFlight() const { return int(m_requests.size()); }
    bool holds(int id) const { return m_requests.contains(id); }
    // True once the page has loaded (requests go out at once).
    bool loaded() const { return m_loaded; }
    // True after the page failed; nothing given goes out any more.
    bool broken() const { return m_broken; }
    // The browser page (the lane's own; never shown).
    QWebEnginePage *page() const { return m_page; }
    // The requests held (id -> address), emptied: after failed().
    QHash<int, QString> takeRequests();

  signals:
    // An answer, as the map page's bridge gives it (PageBridge::geocodeAnswer).
    void answered(int id, int status, const QString &lat, const QString &lng);
    void failed();

  private:
    void send(const QString &script);
    void fail();

    QWebEngineProfile *m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    PageBridge *m_bridge = nullptr;
    QStringList m_waiting; // calls kept until the page has loaded
    bool m_loaded = false;
    bool m_broken = false;
    QHash<int, QString> m_requests; // id -> address
};

} // namespace webmap
