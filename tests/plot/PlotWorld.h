#pragma once

// One plot-run world for the plot tests: a SQLite database built by the test,
// the real map page in Qt WebEngine, a loopback geocoder with a short wait, a
// stand-in main window and the progress window.

#include "map/MapBridge.h"
#include "windows/UnitM2.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/MainWindowStandIn.h"
#include "ui/Messages.h"

#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>
#include <functional>
#include <memory>

namespace plotworld
{

using standin::Partner;

inline Partner partner(const QString &code, const QString &street, const QString &city,
                       const QString &postal, int customer = 1, int competitor = 0)
{
    Partner p;
    p.code = code;
    p.name = QStringLiteral("Firma ") + code;
    p.street = street;
    p.houseNo = QStringLiteral("1");
    p.city = city;
    p.postal = postal;
    p.customer = customer;
    p.competitor = competitor;
    return p;
}

// One plot-run world: database, geocoder, page, stand-in main window, window.
struct World {
    QTemporaryDir cacheDir;
    testsupport::GeocoderServer geocoder;
    QString dbPath;
    std::unique_ptr<standin::Host> host;
    QWebEngineView view;
    webmap::WebMapPage *page = nullptr;
    std::unique_ptr<TForm2> form;
    ui::RecordingSink sink;
    ui::ScopedSink scoped{&sink};

    webmap::MapSettings settings;

    // `adjust` changes the map settings before the page is made; with
    // `configured` the run takes all of them (pacing, cache), else only the wait.
    explicit World(const QList<Partner> &partners,
                   const std::function<void(webmap::MapSettings &)> &adjust = {},
                   bool configured = false)
    {
        QVERIFY(geocoder.start());
        // Partner id 1 is never plotted; it takes that id here.
        dbPath = standin::createDatabase(
            QList<Partner>{partner("AAA", "Zerowa", "Warszawa", "00-950")} + partners);
        host = std::make_unique<standin::Host>(dbPath);
        webmap::MapSettings s;
        s.geocoderUrl = geocoder.url();
        s.tileUrl = geocoder.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        // Every attempt ends at its answer, so a long time-out costs nothing
        // and a busy machine (tests side by side) fails nothing; a test of
        // the time-out itself sets a short one.
        s.geocodeWaitMs = configured ? 10000 : 3000;
        s.geocodeIntervalMs = 0;
        s.geocodeCacheFile = cacheDir.filePath(QStringLiteral("geocode-cache.sqlite"));
        if (adjust)
            adjust(s);
        settings = s;
        view.resize(800, 600);
        view.show();
        page = new webmap::WebMapPage(view.page()->profile(), s, &view);
        view.setPage(page->page());
        host->session.setMapPage(page);
        host->session.ADQuery1()->setSql(
            db::Statement{{QStringLiteral("select 1")}, {QStringLiteral("select 1")}, {}});
        form = std::make_unique<TForm2>(host->session, &host->window_);
        form->setBrowserWidget(&view);
        if (configured)
            form->run()->configure(s);
        else
            form->run()->setGeocodeWaitMs(s.geocodeWaitMs);
        host->session.ensureCoordinateAttributes();
    }

    QStringList storedRows()
    {
        standin::DirectDb db(dbPath);
        return db.column(
            QStringLiteral("select d.DeA_Kod || ':' || a.KnA_PodmiotId || '=' || a.KnA_WartoscTxt "
                           "from kntatrybuty a join defatrybuty d on d.DeA_DeAId = a.KnA_DeAId "
                           "order by a.KnA_PodmiotId, d.DeA_Kod desc"));
    }
    QString id(const QString &code)
    {
        standin::DirectDb db(dbPath);
        return db
            .column(QStringLiteral("select Knt_KntId from kontrahenci where Knt_Kod='") + code +
                    QLatin1Char('\''))
            .value(0);
    }
    void store(const QString &code, const QString &lat, const QString &lon)
    {
        standin::DirectDb db(dbPath);
        const QString pid = id(code);
        if (!lat.isNull())
            db.exec(QStringLiteral("insert into kntatrybuty (KnA_DeAId, KnA_PodmiotTyp, "
                                   "KnA_PodmiotId, KnA_WartoscTxt) values (?,1,?,?)"),
                    {host->session.AttrIdN(), pid, lat});
        if (!lon.isNull())
            db.exec(QStringLiteral("insert into kntatrybuty (KnA_DeAId, KnA_PodmiotTyp, "
                                   "KnA_PodmiotId, KnA_WartoscTxt) values (?,1,?,?)"),
                    {host->session.AttrIdE(), pid, lon});
    }
    int markersOnPage() { return page->evaluate(QStringLiteral("markersArray.length")).toInt(); }
};

} // namespace plotworld
