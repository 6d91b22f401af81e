#pragma once

#include "map/MapGeometry.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

// The partners within a radius, nearest first, with their distances; a double
// click asks for one to be shown on the map, "Zapisz CSV…" saves the list.
class NearbyDialog : public QDialog
{
    Q_OBJECT
  public:
    NearbyDialog(const QList<webmap::NearbyPartner> &list, double km, QWidget *parent = nullptr);
    // The list as the CSV file "Zapisz CSV…" writes.
    static QByteArray csv(const QList<webmap::NearbyPartner> &list);

  signals:
    void partnerChosen(int markerIndex);

  private:
    void save();
    QList<webmap::NearbyPartner> m_list;
};
