#pragma once

#include "review/Placing.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
namespace plot
{
class CandidateSearch;
}
namespace session
{
class Session;
}
namespace webmap
{
class WebMapPage;
}

// "Umieść…": places one partner by hand. The geocoder's candidates for the
// address (which may be edited and asked again) are listed and shown as
// numbered pins; a candidate chosen, or a click anywhere on the map,
// proposes the point; "Zapisz" stores it, "Anuluj" leaves everything as it
// was. The logic is review::HandPlacement; this window only shows it.
class PlacePanel : public QDialog
{
    Q_OBJECT
  public:
    // `provenancePath`: the file the position's origin is recorded in.
    PlacePanel(session::Session &session, webmap::WebMapPage &page, const review::Partner &partner,
               const QString &provenancePath, QWidget *parent = nullptr);
    ~PlacePanel() override;

    review::HandPlacement *placement() { return &m_placement; }
    QLineEdit *addressEdit() const { return m_address; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *saveButton() const { return m_save; }
    QListView *candidateView() const { return m_list; }
    QLabel *statusLabel() const { return m_status; }

    // Asks the geocoder for the text in the address edit.
    void search();
    // Stores the point proposed; false (with a message) when it could not.
    bool save();

  signals:
    // The partner's position was stored (its latitude and longitude set).
    void placed(const review::Partner &partner);

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void showProposal();
    void showAnswer();
    void endPicking();

    session::Session &m_session;
    QPointer<webmap::WebMapPage> m_page;
    QString m_provenancePath;
    review::HandPlacement m_placement;
    plot::CandidateSearch *m_searcher = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_search = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_point = nullptr;
    QPushButton *m_save = nullptr;
    bool m_picking = false;
};
