/*
 * Turns the start text into a point. A "lat,lon" text is taken directly with label "Start";
 * otherwise the label is the address. A cached earlier find of that address is reused; failing
 * that, one blocking search query is sent, and a found point is written to the cache. Any failure
 * leaves ok false, with a Polish reason in `error`.
 */
#include "route/StartPlace.h"

#include "plot/GeocodeCache.h"
#include "route/RoutePlanner.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace route
{

namespace
{

// Accepts a JSON number or a numeric text with a dot as decimal mark. Values that are not finite
// or lie beyond ±limit degrees are refused, and *out is then left unchanged.
bool coordinate(const QJsonValue &v, double limit, double *out)
{
    bool ok = v.isDouble();
    double d = v.toDouble();
    if (v.isString())
        d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::abs(d) > limit)
        return false;
    *out = d;
    return true;
}

} // namespace

StartPlace resolveStart(const QString &text, const QString &geocoderUrl, const QString &cachePath,
                        int timeoutMs)
{
    StartPlace place;
    const QString address = text.trimmed();
    if (address.isEmpty()) {
        place.error = QStringLiteral("[Trasy] Start jest pusty.");
        return place;
    }
    if (parseLatLon(address, &place.at)) {
        place.ok = true;
        place.label = QStringLiteral("Start");
        return place;
    }
    place.label = address;
    plot::GeocodeCache cache(cachePath);
    const plot::GeocodeCache::Entry known = cache.lookup(address);
    // Only a cached find is used. A cached miss, or stored numbers that do not parse, lead to a
    // fresh query.
    if (known.known && known.found) {
        bool okLat = false, okLon = false;
        place.at.lat = known.latitude.toDouble(&okLat);
        place.at.lon = known.longitude.toDouble(&okLon);
        if (okLat && okLon) {
            place.ok = true;
            return place;
        }
    }
    QUrl url(geocoderUrl);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("q"), address);
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(query);
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Zorvik-Kontrahentow/1.0 (planowanie tras)"));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer aborts a reply still pending after timeoutMs, which ends the loop through
    // `finished`.
    QTimer::singleShot(timeoutMs, &loop, [reply] { reply->abort(); });
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    // Any status but 200 reads as the geocoder not answering. That includes 0, when no connection
    // was made or the request was aborted.
    if (status != 200) {
        place.error = QStringLiteral("Nie udało się znaleźć adresu startu „%1”: geokoder nie "
                                     "odpowiada.")
                          .arg(address);
        return place;
    }
    const QJsonArray list = QJsonDocument::fromJson(body).array();
    const QJsonObject first = list.at(0).toObject();
    // An empty list, or a first hit without usable lat/lon, means not found. Such misses are not
    // cached.
    if (list.isEmpty() || !coordinate(first.value(QStringLiteral("lat")), 90, &place.at.lat) ||
        !coordinate(first.value(QStringLiteral("lon")), 180, &place.at.lon)) {
        place.error = QStringLiteral("Nie znaleziono adresu startu „%1”.").arg(address);
        return place;
    }
    // Seven decimals are stored, and the cache branch above reads them back on later runs.
    cache.rememberFound(address, QString::number(place.at.lat, 'f', 7),
                        QString::number(place.at.lon, 'f', 7));
    place.ok = true;
    return place;
}

} // namespace route
