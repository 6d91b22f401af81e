/*
 * The browser page that holds the map: a script's alert() is passed on as the alert signal, the
 * latest console error is kept, and web links clicked on the map page open in the desktop's
 * browser.
 */
#include "map/MapWebPage.h"

#include "map/MapBridge.h"

#include <QDesktopServices>

namespace webmap
{

MapWebPage::MapWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

void MapWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    emit alert(msg);
}

void MapWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                          const QString &message, int, const QString &)
{
    // Only errors are kept, and each new one replaces the last; warnings and info messages are
    // dropped.
    if (level == ErrorMessageLevel)
        m_lastConsoleError = message;
}

bool MapWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The page's own URL must be the map's (MapPageUrl()), so links clicked on any other loaded
    // page navigate normally; other schemes also go to the default handling.
    if (type == NavigationTypeLinkClicked && isMainFrame && this->url() == MapPageUrl() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        QDesktopServices::openUrl(url);
        // Refusing the navigation keeps the map loaded in the page.
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

} // namespace webmap
