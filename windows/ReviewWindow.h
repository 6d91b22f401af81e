#pragma once

#include "review/ReviewCheck.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class MapToolStrip;
class QLabel;
class QTableWidget;
namespace session
{
class Session;
}

// The review list ("Do sprawdzenia"): code, name, address, reason and since
// when, one row per partner and reason, sortable. A double click (or
// "Pokaż") shows the partner on the map; "Geokoduj ponownie" asks the
// geocoder for the partner's address and proposes the point found (old and
// new position, the distance), stored only after "Zapisz"; "Popraw na mapie"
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

  signals:
    void showRequested(const review::Finding &finding);
    void regeocodeRequested(const QList<review::Finding> &findings);
    void correctRequested(const review::Finding &finding);
    void keepRequested(const QList<review::Finding> &findings);

  private:
    void exportCsv();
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

    // Asks before a proposed point is stored (tests answer).
    std::function<bool(const QString &question)> ask;

    // The actions of the list.
    void keep(const QList<review::Finding> &findings);
    void regeocode(const QList<review::Finding> &findings);

  private:
    QString cachePath() const;
    void publish();
    // Rings around the pins of the partners listed, while the list is open.
    void highlight(bool on);

    session::Session &m_session;
    QPointer<MapToolStrip> m_strip;
    QWidget *m_window;
    QPointer<ReviewDialog> m_dialog;
    QList<review::Finding> m_findings;
    bool m_checking = false;
};
