#pragma once

#include "map/MapSettings.h"

#include <QObject>
#include <QString>
#include <stdexcept>

class QWebEngineView;

namespace webmap {

// A script call that failed in the page, or a page that is not there.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page's window (MapWindow): the handle through which the program runs
// script calls in the interactive map page shown by one browser.
class MapWindowHandle : public QObject {
    Q_OBJECT
public:
    MapWindowHandle(QWebEngineView *browser, const MapSettings &settings, QObject *parent = nullptr);
    ~MapWindowHandle() override;

    QWebEngineView *browser() const;
    const MapSettings &settings() const;

    // Queues one script call; calls run in order, after the page has loaded.
    // Throws ScriptError when an earlier queued call has failed in the page.
    void run(const QString &script);
    // Waits (pumping events) until every queued call has run; throws the
    // first failure since the last flush.
    void flush();
    // True when the browser shows the interactive map page.
    bool showsMapPage() const;
    // Loads the interactive map page again when the browser shows another page.
    void restoreMapPage();
};

// Loads the interactive map page into the browser and sets MapWindow.
void LoadMapPage(QWebEngineView *WebBrowser1, const MapSettings &settings);
// The handle set by LoadMapPage (nullptr before).
extern MapWindowHandle *MapWindow;
// Runs one script call on MapWindow.
void RunMapScript(const QString &script);
// The value of the attribute of the last element with that tag and exact id.
QString GetElementAttribute(QWebEngineView *browser, const QString &tagName, const QString &id,
                            const QString &attributeName);
// Six upper-case hex digits, red green blue, from red in the lowest byte.
QString ColorToHtml(quint32 color);

} // namespace webmap
