// Placing markers through the script bridge: the time from the first
// RunMapScript call until the page has put the last marker on the map, for
// 10,000 and 100,000 partners sent one codeAddress3 call each, as the plot run
// sends them. Also the time of one zoom and pan on the full map.
//
// Run with bench/run_markers.sh (offscreen, no network needed).

#include "map/MapBridge.h"
#include "map/ScriptText.h"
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

void waitUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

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

    RunMapScript(QStringLiteral("ClearMarkers()"));
    MapWindow->flush();

    QElapsedTimer timer;
    timer.start();
    for (const QString &call : calls)
        RunMapScript(call);
    const qint64 queued = timer.elapsed();
    MapWindow->flush();
    const qint64 ran = timer.elapsed();
    waitUntil([count] {
        return MapWindow->evaluate(QStringLiteral("markersPlaced()")).toInt() >= count;
    });
    const qint64 placed = timer.elapsed();

    const double zoomMs =
        MapWindow
            ->evaluate(QStringLiteral(
                "(function(){var t=performance.now();"
                "map.setZoom(9,{animate:false});map.panBy([300,200],{animate:false});"
                "map.setZoom(7,{animate:false});return performance.now()-t;})()"))
            .toDouble();
    const int icons =
        MapWindow
            ->evaluate(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length"))
            .toInt();

    std::printf("%7d markers: queued in %6.2f s, calls run in %6.2f s, last marker placed after "
                "%6.2f s; zoom+pan+zoom %6.1f ms, %d icons on screen\n",
                count, queued / 1000.0, ran / 1000.0, placed / 1000.0, zoomMs, icons);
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
    LoadMapPage(&view, settings);
    MapWindow->flush();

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
