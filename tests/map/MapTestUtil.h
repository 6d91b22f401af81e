#pragma once

// Shared pieces of the map tests: a main that starts Qt WebEngine the way the
// program does, and waiting on the page without fixed sleeps.

#include "map/MapBridge.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <functional>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace maptest
{

// Runs the event loop until the condition holds or timeoutMs have passed.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// The interactive page shown by the test's view (the main window keeps it as
// MapWindow); replaced by the next showMapPage().
inline webmap::WebMapPage *shownPage = nullptr;

inline webmap::WebMapPage *mapPage()
{
    return shownPage;
}

// Loads the interactive page into a page object shown by the view.
inline webmap::WebMapPage *showMapPage(QWebEngineView *view, const webmap::MapSettings &settings)
{
    delete shownPage;
    shownPage = new webmap::WebMapPage(view->page()->profile(), settings, view);
    QObject::connect(shownPage, &QObject::destroyed, [page = shownPage] {
        if (shownPage == page)
            shownPage = nullptr;
    });
    view->setPage(shownPage->page());
    // As the main window does: the page's alerts go to the message display.
    QObject::connect(shownPage, &webmap::WebMapPage::alert,
                     [](const QString &text) { ui::ShowMessage(text); });
    return shownPage;
}

inline void runScript(const QString &script)
{
    webmap::RunMapScript(shownPage, script);
}

inline void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#if defined(Q_OS_UNIX)
    // Chromium refuses its sandbox as root; the tests then run without it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace maptest

#define MAP_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        maptest::prepareWebEngine();                                                               \
        QApplication app(argc, argv);                                                              \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
