// Placing markers through the script bridge: the time from the first
// RunMapScript call until the page has put the last marker on the map, for
// 10,000 and 100,000 partners sent one codeAddress3 call each and ended by
// placeMarkersNow(), as the plot run sends them. Also the page's own share
// (the same calls made inside the page) and the time of zooms and pans on the
// full map.
//
// Run with bench/run_markers.sh (offscreen, no network needed).

#include "map/MapBridge.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

using namespace webmap;

namespace
{

void measure(int count)
{
    // Partners spread over Poland, with the plot run's texts.
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    QStringList calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(49.1 + next() / 65535.0 * 5.6, 'f', 6);
        const QString e = QString::number(14.2 + next() / 65535.0 * 9.8, 'f', 6);
        const QString code = QString::number(i % 3);
        const QString desc =
            QStringLiteral("Kontrahent:<BR>(K%1) Firma %1<BR>Miasto 00-%2<BR>Ulica %3")
                .arg(i)
                .arg(i % 1000, 3, 10, QLatin1Char('0'))
                .arg(i % 200);
        calls << codeAddress3Call(QStringLiteral("\"00-001, Ulica 1, Miasto\""), desc, n, e, code,
                                  ColorToHtml(1));
    }

    maptest::runScript(QStringLiteral("ClearMarkers()"));
    maptest::mapPage()->flush();

    // Through the bridge, as the plot run does: every call, then
    // placeMarkersNow() once at the end.
    QElapsedTimer timer;
    timer.start();
    for (const QString &call : calls)
        maptest::runScript(call);
    const qint64 queued = timer.elapsed();
    maptest::mapPage()->flush();
    const qint64 ran = timer.elapsed();
    const int placedNow = maptest::mapPage()->evaluate(QStringLiteral("placeMarkersNow()")).toInt();
    const qint64 placed = timer.elapsed();

    const double zoomMs =
        maptest::mapPage()
            ->evaluate(QStringLiteral(
                "(function(){var t=performance.now();"
                "map.setZoom(9,{animate:false});map.panBy([300,200],{animate:false});"
                "map.setZoom(7,{animate:false});return performance.now()-t;})()"))
            .toDouble();
    const int icons =
        maptest::mapPage()
            ->evaluate(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length"))
            .toInt();

    std::printf("%7d markers: queued in %6.3f s, calls run in %6.3f s, placeMarkersNow() = %d "
                "after %6.3f s; zoom+pan+zoom %6.1f ms, %d icons on screen\n",
                count, queued / 1000.0, ran / 1000.0, placedNow, placed / 1000.0, zoomMs, icons);

    // The page's own share: the same calls made inside the page (arguments
    // prepared beforehand), then placeMarkersNow(); and the dearest view
    // changes on the full map.
    const QVariantList page =
        maptest::mapPage()
            ->evaluate(
                QStringLiteral(
                    "(function(n){ClearMarkers();var a=[];var s=12345;"
                    "function r(){s=(Math.imul(s,1103515245)+12345)>>>0;return (s>>>8)&0xFFFF;}"
                    "for(var i=0;i<n;i++)a.push(['Kontrahent:<BR>(K'+i+') Firma '+i,"
                    "(49.1+r()/65535*5.6).toFixed(6),(14.2+r()/65535*9.8).toFixed(6),"
                    "String(i%3)]);"
                    "var t0=performance.now();"
                    "for(var j=0;j<n;j++)codeAddress3('\"00-001, Ulica 1, Miasto\"',"
                    "a[j][0],a[j][1],a[j][2],a[j][3],'#010000');"
                    "var t1=performance.now();var placed=placeMarkersNow();"
                    "var t2=performance.now();"
                    "map.setView([52.2,21.0],12,{animate:false});var t3=performance.now();"
                    "map.panBy([400,300],{animate:false});var t4=performance.now();"
                    "map.setView([52,19.5],7,{animate:false});var t5=performance.now();"
                    "return [t1-t0,t2-t1,placed,t3-t2,t4-t3,t5-t4];})(%1)")
                    .arg(count))
            .toList();
    std::printf("%7d markers inside the page: calls %6.1f ms, placeMarkersNow() %6.1f ms (%d); "
                "zoom to 12 %5.1f ms, pan %5.1f ms, back to 7 %5.1f ms\n",
                count, page.value(0).toDouble(), page.value(1).toDouble(), page.value(2).toInt(),
                page.value(3).toDouble(), page.value(4).toDouble(), page.value(5).toDouble());
    // Of placeMarkersNow(): filling the grid of the view's zoom, and drawing
    // the view from nothing.
    const QVariantList parts =
        maptest::mapPage()
            ->evaluate(QStringLiteral(
                "(function(){markerLayer.clearLayers();drawn=new Map();gridLevels=[];"
                "var t0=performance.now();gridLevel(Math.round(map.getZoom()));"
                "var t1=performance.now();drawView();var t2=performance.now();"
                "return [t1-t0,t2-t1,drawn.size];})()"))
            .toList();
    std::printf("%7d markers: grid of the zoom %6.1f ms, drawing the view %6.1f ms (%d drawn)\n",
                count, parts.value(0).toDouble(), parts.value(1).toDouble(),
                parts.value(2).toInt());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#if defined(Q_OS_UNIX)
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QApplication app(argc, argv);

    // Tiles come from a loopback server that has none, so no network is used.
    testsupport::GeocoderServer server;
    if (!server.start())
        return 1;
    QWebEngineView view;
    view.resize(1280, 800);
    view.show();
    MapSettings settings;
    settings.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
    settings.geocoderUrl = server.url();
    maptest::showMapPage(&view, settings);
    maptest::mapPage()->flush();

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    try {
        for (int n : counts)
            if (n > 0)
                measure(n);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
