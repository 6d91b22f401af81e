#pragma once

#include "plot/PlotRun.h"

#include <QDialog>
#include <QList>

class QTableWidget;

// The partners a run left without a marker, each with its reason; the list
// can be copied and saved as CSV, and a partner placed by hand ("Umieść…").
class UnplacedDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit UnplacedDialog(QWidget *parent = nullptr);
    void setList(const QList<plot::Unplaced> &list);
    QList<plot::Unplaced> list() const { return m_list; }
    QTableWidget *table() const { return m_table; }
    // The list as tab-separated text to the clipboard.
    void copy();
    // Asks for a file name and saves the list as CSV there.
    void saveAs();
    // Saves the list as CSV to `path`; shows the error and returns false
    // when it cannot.
    bool save(const QString &path);
    // The partner chosen in the list, if any.
    const plot::Unplaced *selected() const;

  signals:
    // "Umieść…" on the partner chosen.
    void placeRequested(const plot::Unplaced &partner);

  private:
    QTableWidget *m_table;
    QList<plot::Unplaced> m_list;
};
