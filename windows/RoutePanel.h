#pragma once

#include "route/AreaStops.h"
#include "route/RouteList.h"

#include <QFrame>
#include <QPointer>
#include <QTreeWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
namespace webmap
{
class WebMapPage;
struct MapPartner;
} // namespace webmap

// The list of the "Trasa" panel: a heading per day, the stops under it;
// a stop dragged to another place asks for the move (the list is then built
// again from the plan).
class RouteTree : public QTreeWidget
{
    Q_OBJECT
  public:
    explicit RouteTree(QWidget *parent = nullptr);

    // Where a drop above (else on or below) the item (null: below
    // everything) lands, as a day and a place in it counted before the
    // dragged stop is taken out.
    static bool dropTarget(QTreeWidgetItem *target, bool above, int dayCount, int *day, int *index);

  signals:
    void moveRequested(int fromDay, int fromIndex, int toDay, int toIndex);
    void removeRequested(int day, int index);

  protected:
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The "Trasa" panel beside the map: the stops in visit order with their
// arrival times and each day's totals; "Ułóż trasę", export (GPX, CSV, PDF,
// plan JSON), opening a saved plan, clearing; the plan drawn on the map.
class RoutePanel : public QFrame
{
    Q_OBJECT
  public:
    explicit RoutePanel(QWidget *parent = nullptr);

    route::RouteList &list() { return m_list; }
    void setMapPage(webmap::WebMapPage *page);
    // Draws the plan again (after the page was loaded anew).
    void redrawOnMap() { drawOnMap(false); }
    // The [Trasy] settings; a Start given as "lat,lon" becomes the start at
    // once, an address once it is found (from the geocoding cache, or asked
    // of the geocoder at `geocoderUrl` on a worker thread and kept).
    void setSettings(const route::RouteSettings &settings, const QString &geocoderUrl = QString(),
                     const QString &cachePath = QString());

    // "Dodaj do trasy" for a partner of the map; a partner without a pin
    // says why (through the message sink).
    void addPartner(const webmap::MapPartner &partner);
    // "Dodaj do trasy" on a sales area: its partners of the kinds shown that
    // are not in the plan yet, as many as the plan takes; how many went in
    // and how many did not is said (through the message sink).
    void addArea(const route::AreaRequest &request);
    void setStartHere(double lat, double lng);
    void setEndHere(double lat, double lng);

    RouteTree *tree() const { return m_tree; }
    QPushButton *arrangeButton() const { return m_arrange; }
    QLabel *totalsLabel() const { return m_totals; }
    QLabel *noticeLabel() const { return m_notice; }
    QLabel *endsLabel() const { return m_ends; }
    QProgressBar *progressBar() const { return m_progress; }

    // Asks for a file name (a file dialog unless tests answer); empty: none.
    std::function<QString(bool save)> askFile;

    // The call that draws the plan on the map page (fit: bring it into view).
    static QString mapScript(const route::RoutePlan &plan, bool fit);
    // "2 h 05 min"
    static QString durationText(int seconds);

  public slots:
    void arrange();
    void exportPlan();
    void openPlan();
    void clearAll();

  signals:
    void hideRequested();

  private:
    void refresh();
    void drawOnMap(bool fit);
    void busyChanged(bool busy);
    void showContextMenu(const QPoint &pos);

    route::RouteList m_list;
    QPointer<webmap::WebMapPage> m_page;
    RouteTree *m_tree = nullptr;
    QPushButton *m_arrange = nullptr;
    QToolButton *m_export = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_hide = nullptr;
    QLabel *m_ends = nullptr;
    QLabel *m_totals = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_showProgress = nullptr;
    bool m_fitNext = false;
    QString m_startProblem;  // why the Start address of the settings was not found
    bool m_fullSaid = false; // the full plan said once for the partners added in one go
};
