#pragma once

#include "map/MapSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <stdexcept>

class QWebEngineView;

namespace webmap
{

// A script call that failed in the page, or a page that is not there.
class ScriptError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The page's window (MapWindow): the handle through which the program runs
// script calls in the interactive map page shown by one browser.
//
// Script calls do not wait for the page: run() collects the call and returns,
// so that a hundred thousand markers can be sent in a row. The calls collected
// go to the browser together, as one script, when the event loop next runs, when
// a thousand have gathered or at flush(); nothing goes before the page has
// finished loading. They run in the page in the order given, each in a guard of
// its own; an exception that one throws is kept (the rest of its batch is not
// run) and raised as ScriptError by the next run(), flush(), evaluate() or
// GetElementAttribute on this page.
class MapWindowHandle : public QObject
{
    Q_OBJECT
  public:
    MapWindowHandle(QWebEngineView *browser, const MapSettings &settings,
                    QObject *parent = nullptr);
    ~MapWindowHandle() override;

    QWebEngineView *browser() const;
    const MapSettings &settings() const;

    // Queues one script call; calls run in order, after the page has loaded.
    // Throws ScriptError when an earlier queued call has failed in the page.
    void run(const QString &script);
    // Waits (pumping events) until the page has loaded and every queued call
    // has run; throws the first failure since the last flush.
    void flush();
    // True when the browser shows the interactive map page.
    bool showsMapPage() const;
    // Loads the interactive map page again when the browser shows another page.
    void restoreMapPage();

    // Runs every queued call, then the given script, and returns its value
    // (as runJavaScript gives it). Throws ScriptError when anything failed.
    QVariant evaluate(const QString &script);
    // Calls handed to the browser whose end has not been reported yet, plus
    // those kept until the page has loaded.
    int queuedCalls() const;

  private:
    void load();
    void sendWaiting();
    void sendOne(const QString &script);
    void sendBatch(const QStringList &batch);
    void noteFailure(const QVariant &answer, const QString &script);

    static constexpr int maxBatchCalls = 1000;
    static constexpr int maxBatchChars = 1 << 20;
    void onLoadingStarted();
    void onLoadingEnded();
    void throwPendingError();

    QPointer<QWebEngineView> m_browser;
    MapSettings m_settings;
    QStringList m_waiting;    // not yet handed to the browser
    QTimer m_sendTimer;       // hands the waiting calls over when the event loop runs
    bool m_ready = false;     // the browser has no load in progress
    int m_inFlight = 0;       // handed to the browser, not yet reported
    quint64 m_generation = 0; // raised when a new document replaces the old one
    QString m_error;          // first failure not yet raised
};

// The address under which the interactive map page is shown; the page's
// scripts, styles and pictures are resources below it.
QUrl MapPageUrl();
// The page text as the program holds it (settings not yet filled in).
QString MapPageHtml();
// The page text with the map service settings filled in.
QString MapPageDocument(const MapSettings &settings);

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
