#pragma once

#include "map/MapTools.h"
#include "review/Placing.h"
#include "review/ReviewCheck.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class MapToolStrip;
class PlacePanel;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
namespace session
{
class Session;
}

// The review list ("Do sprawdzenia"): code, name, address, reason and since
// when, one row per partner and reason, sortable. A double click (or
// "Pokaż") shows the partner on the map; "Geokoduj ponownie" asks the
// geocoder for the partners' addresses one after another and proposes each
// point found (old and new position on the map, the distance in the panel
// under the list), stored only after "Zapisz", left after "Pomiń";
// "Umieść…" places the partner by hand; "Popraw na mapie"
// turns the correction mode on at the partner's pin; "Zostaw" keeps the
// chosen partners off the list until their address changes; "Eksport CSV"
// writes the list.
class ReviewDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit ReviewDialog(QWidget *parent = nullptr);
    void setFindings(const QList<review::Finding> &findings);
    const QList<review::Finding> &findings() const { return m_findings; }
    QTableWidget *table() const { return m_table; }
    // The findings of the rows chosen, in the order shown.
    QList<review::Finding> selectedFindings() const;
    // The list as the CSV file "Eksport CSV" writes.
    QByteArray csv() const;
    // The proposal panel under the list: its line, and whether "Zapisz" may
    // store; hidden by an empty line.
    void showProposal(const QString &text, bool canSave, bool asking);
    QGroupBox *proposalBox() const { return m_proposal; }
    QLabel *proposalLabel() const { return m_proposalText; }

  signals:
    void showRequested(const review::Finding &finding);
    void regeocodeRequested(const QList<review::Finding> &findings);
    void correctRequested(const review::Finding &finding);
    void keepRequested(const QList<review::Finding> &findings);
    void placeRequested(const review::Finding &finding);
    void proposalSaveRequested();
    void proposalSkipRequested();

  private:
    void exportCsv();
    QGroupBox *m_proposal = nullptr;
    QLabel *m_proposalText = nullptr;
    QPushButton *m_proposalSave = nullptr;
    QPushButton *m_proposalSkip = nullptr;
    QList<review::Finding> m_findings;
    QTableWidget *m_table = nullptr;
    QLabel *m_summary = nullptr;
};

// The review's window side: after each run it checks the placed partners
// (the towns asked of the geocoder at the run's pace, the plot run held off
// meanwhile), puts the count on the strip's button and keeps the list.
class ReviewController : public QObject
{
    Q_OBJECT
  public:
    ReviewController(session::Session &session, MapToolStrip *strip, QWidget *window);
    ~ReviewController() override;

    // Checks now; false when a run is in the way.
    bool check();
    const QList<review::Finding> &findings() const { return m_findings; }
    // Opens (or raises) the list.
    void openList();
    ReviewDialog *dialog() const { return m_dialog; }

    // The actions of the list.
    void keep(const QList<review::Finding> &findings);
    // Proposes a new position for each partner in turn (the panel of the
    // list and the map show it): saveProposal() stores it, skipProposal()
    // leaves the stored one.
    void regeocode(const QList<review::Finding> &findings);
    void saveProposal();
    void skipProposal();
    const review::ProposalQueue &proposals() const { return m_queue; }
    // "Umieść…": the panel that places the partner by hand (nothing while
    // the map is not there); `acronym` names it in its new pin's info window.
    // The windows it was asked from (`aside`: the list and the like) step
    // aside meanwhile: they hide until the panel closes, so that the map is
    // free.
    PlacePanel *placeByHand(const review::Partner &partner, const QString &acronym = QString(),
                            const QList<QWidget *> &aside = {});
    PlacePanel *placePanel() const;

  signals:
    // A partner placed by hand ("Umieść…"): its position is stored, its pin
    // on the map.
    void partnerPlaced(const webmap::PlacedPin &pin);

  private:
    QString cachePath() const;
    void publish();
    // Rings around the pins of the partners listed, while the list is open.
    void highlight(bool on);
    // Geocodes the current proposal's partner and shows it; at the end the
    // panel and the marks go.
    void nextProposal();
    void showCurrentProposal();
    void clearMarks();
    // Ends a proposal under way (not while its geocoding is asked): its
    // marks go and the list shows none.
    void dropProposal();
    void dropFindings(const QString &partnerId);

    session::Session &m_session;
    QPointer<MapToolStrip> m_strip;
    QWidget *m_window;
    QPointer<ReviewDialog> m_dialog;
    QList<review::Finding> m_findings;
    bool m_checking = false;
    review::ProposalQueue m_queue;
    bool m_proposing = false;
    bool m_asking = false;
    int m_silentInRow = 0; // geocoding requests of the proposals left without an answer
    QPointer<PlacePanel> m_placePanel;
};
