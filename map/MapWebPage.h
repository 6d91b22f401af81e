#pragma once

#include <QString>
#include <QWebEnginePage>

namespace webmap
{

// The browser page that shows the interactive map. A script message box is
// reported as the signal alert() (never a modal box of the browser's own),
// the last script error written to the console is kept for error reports, and
// a link clicked in the map (the tile attribution) opens outside the program,
// so that the map page is not replaced by a click.
class MapWebPage : public QWebEnginePage
{
    Q_OBJECT
  public:
    explicit MapWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    QString lastConsoleError() const { return m_lastConsoleError; }

  signals:
    // The page called alert(): the program shows the text its own way.
    void alert(const QString &text);

  protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

  private:
    QString m_lastConsoleError;
};

} // namespace webmap
