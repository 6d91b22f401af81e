#pragma once

#include "map/MapTools.h"

#include <QFrame>
#include <QPointer>
#include <array>

class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QToolButton;
namespace session
{
class Session;
}
namespace webmap
{
class WebMapPage;
}

// The slim strip above the map: which partner kinds show, and a search
// field that brings a placed partner into view with its info window open.
// It learns the partners from the shared query once a plot run has ended.
class MapToolStrip : public QFrame
{
    Q_OBJECT
  public:
    MapToolStrip(session::Session &session, QWidget *parent = nullptr);

    void setMapPage(webmap::WebMapPage *page);

    QToolButton *kindButton(int code) const { return m_kinds.at(code); }
    QLineEdit *searchEdit() const { return m_search; }
    QPushButton *showButton() const { return m_show; }
    const webmap::PartnerDirectory &directory() const { return m_directory; }
    webmap::KindCounts counts() const { return m_counts; }

  signals:
    // The placed markers of each kind changed (after a run, or a toggle).
    void countsChanged(const webmap::KindCounts &counts);

  public slots:
    // Reads the partners of the run just ended and the page's markers.
    void refreshAfterRun();
    // Shows the partner the search field names.
    void showTyped();

  private:
    void kindToggled(int code, bool on);
    void updateCompletions(const QString &text);
    void setCounts(const webmap::KindCounts &counts);

    session::Session &m_session;
    QPointer<webmap::WebMapPage> m_page;
    webmap::PartnerDirectory m_directory;
    webmap::KindCounts m_counts{};
    std::array<QToolButton *, webmap::partnerKindCount> m_kinds{};
    QLineEdit *m_search = nullptr;
    QPushButton *m_show = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;
};
