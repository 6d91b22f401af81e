#pragma once

#include "map/MapGeometry.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

class QPushButton;
class QTableWidget;

// The partners within a radius, nearest first, with their distances; a double
// click asks for one to be shown on the map, "Zapisz CSV…" saves the list,
// "Dodaj do trasy" hands the selected rows (or all) to the visit route.
class NearbyDialog : public QDialog
{
    Q_OBJECT
  public:
    NearbyDialog(const QList<webmap::NearbyPartner> &list, double km, QWidget *parent = nullptr);
    // The list as the CSV file "Zapisz CSV…" writes.
    static QByteArray csv(const QList<webmap::NearbyPartner> &list);

    QPushButton *addSelectedButton() const { return m_addSelected; }
    QPushButton *addAllButton() const { return m_addAll; }
    QTableWidget *table() const { return m_table; }

  signals:
    void partnerChosen(int markerIndex);
    // "Dodaj do trasy": the selected rows, or all of them.
    void addToRoute(const QList<webmap::MapPartner> &partners);

  private:
    void save();
    QList<webmap::NearbyPartner> m_list;
    QTableWidget *m_table = nullptr;
    QPushButton *m_addSelected = nullptr;
    QPushButton *m_addAll = nullptr;
};
