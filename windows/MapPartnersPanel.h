#pragma once

#include "mapview/ViewPartners.h"

#include <QFrame>
#include <QList>
#include <QSet>

class QLabel;
class QTableView;
class QToolButton;

// The list beside the map of the partners in its view: code, name, city and
// the kind or the value the map is coloured by; sortable, its count in the
// header. A click on a row shows the partner's info window; the selected
// rows' pins are ringed on the map; "Eksport…" saves the whole list.
class MapPartnersPanel : public QFrame
{
    Q_OBJECT
  public:
    explicit MapPartnersPanel(QWidget *parent = nullptr);

    mapview::ViewPartnersModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QLabel *header() const { return m_header; }
    QToolButton *exportButton() const { return m_export; }

    // Writes the list to the file as CSV; false with a message on failure.
    bool exportTo(const QString &path);

  signals:
    // A row was clicked (or Enter pressed on it): the partner's marker.
    void partnerActivated(int markerIndex);
    // The markers of the selected rows.
    void selectionChanged(const QList<int> &markerIndexes);

  private:
    void showTotal(int total);
    void exportClicked();
    void selectionMoved();

    mapview::ViewPartnersModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_header = nullptr;
    QToolButton *m_export = nullptr;
    QSet<int> m_keep; // markers selected while the list is made anew
};
