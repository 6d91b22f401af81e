#pragma once

#include "db/CoordinateCorrection.h"
#include "map/MapGeometry.h"
#include "map/MapTools.h"

#include <QFrame>
#include <QPointer>
#include <array>
#include <functional>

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
    QToolButton *correctionButton() const { return m_correct; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *exportButton() const { return m_export; }
    QToolButton *heatButton() const { return m_heat; }
    const db::CorrectionLog &corrections() const { return m_log; }
    // "Do sprawdzenia (N)": opens the review list.
    QToolButton *reviewButton() const { return m_review; }
    // The count on the review button; -1 while the check is going.
    void setReviewCount(int count);
    // Brings the partner with this code into view with its info window
    // open; with `correct` the correction mode is turned on first. False
    // (with a message) when the partner has no pin.
    bool showPartnerCode(const QString &code, bool correct = false);
    // Puts the partner's pin at a position just stored for it.
    void movePartnerPin(const QString &code, double lat, double lng);

    // Asks the user a yes/no question (a question box unless tests answer).
    std::function<bool(const QString &question)> ask;
    // After a right click on the map: offers "Kontrahenci w promieniu…" and
    // asks for the distance in km; false when the user chose nothing.
    std::function<bool(double lat, double lng, double *km)> askRadius;
    // Shows the partners within the distance (a list window unless tests look).
    std::function<void(const QList<webmap::NearbyPartner> &list, double km)> showNearby;

    // The partners within the distance (kinds shown only), as a CSV file.
    static QByteArray nearbyCsv(const QList<webmap::NearbyPartner> &list);
    const webmap::PartnerDirectory &directory() const { return m_directory; }
    webmap::KindCounts counts() const { return m_counts; }

  signals:
    // The placed markers of each kind changed (after a run, or a toggle).
    void countsChanged(const webmap::KindCounts &counts);
    // The review button was clicked.
    void reviewRequested();

  public slots:
    // Reads the partners of the run just ended and the page's markers.
    void refreshAfterRun();
    // Shows the partner the search field names.
    void showTyped();
    // A pin was dropped at a new place in the correction mode.
    void markerDropped(int index, double lat, double lng);
    // Takes back the last correction ("Cofnij").
    void undoCorrection();
    // A right click on the map at the position.
    void nearbyRequested(double lat, double lng);
    // Writes the pins shown now to the file, in the format of its extension;
    // false with a message on failure.
    bool exportShown(const QString &path);
    // "Eksport…": asks for the file, then exportShown().
    void exportClicked();

  private:
    void kindToggled(int code, bool on);
    void updateCompletions(const QString &text);
    void setCounts(const webmap::KindCounts &counts);
    void correctionToggled(bool on);
    void heatToggled(bool on);
    void showNearbyWindow(const QList<webmap::NearbyPartner> &list, double km);
    void updateUndo();

    // Where each corrected marker stood before, last correction last.
    struct MarkerMove {
        int index;
        double lat;
        double lng;
    };
    QList<MarkerMove> m_moves;
    db::CorrectionLog m_log;
    QToolButton *m_correct = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_export = nullptr;
    QToolButton *m_heat = nullptr;
    QToolButton *m_review = nullptr;
    double m_lastRadiusKm = 10;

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
