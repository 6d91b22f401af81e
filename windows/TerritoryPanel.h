#pragma once

#include "areas/TerritoryBook.h"
#include "areas/TerritoryIndex.h"
#include "map/MapTools.h"
#include "route/AreaStops.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
namespace session
{
class Session;
}
namespace webmap
{
class WebMapPage;
}

// The "Obszary" panel: the sales areas with the partners of the last run
// counted in each (customers, competitors, both) and those outside every
// area. A click on an area shows it and filters the map to its partners (the
// kinds chosen in the strip still hold); the areas are drawn, changed and
// removed on the map ("Rysuj"), imported from any GeoJSON file, given a
// name, a person, a colour and a priority here, and their partners exported.
// Every change is saved to the areas file at once; a file someone else
// changed meanwhile is not overwritten without asking. The counting runs off
// the window's thread.
class TerritoryPanel : public QWidget
{
    Q_OBJECT
  public:
    TerritoryPanel(session::Session &session, const QString &areasPath, QWidget *parent = nullptr);
    ~TerritoryPanel() override;

    void setMapPage(webmap::WebMapPage *page);
    // The partners of the last run with their pins; those without a pin
    // are left out. An unchanged list is not counted again.
    void setPartners(const QList<webmap::MapPartner> &partners);
    // The partner kinds the strip shows (by marker code).
    void setKindsShown(const std::array<bool, webmap::partnerKindCount> &shown);
    // The partners (ids) the map is filtered to, or null when it is not.
    const QSet<QString> *filteredPartners() const
    {
        return m_filteredPartners ? &*m_filteredPartners : nullptr;
    }

    const areas::TerritoryBook &book() const { return m_book; }
    QTableWidget *table() const { return m_table; }
    QToolButton *drawButton() const { return m_draw; }
    QPushButton *addToRouteButton() const { return m_addToRoute; }
    // True while a count is under way (the table shows "…").
    bool counting() const;
    const areas::Assignment &assignment() const { return m_assignment; }
    // The row of the partners outside every area.
    int outsideRow() const;

    // What the user is asked; dialogs unless tests answer.
    // A file changed by someone else: 0 overwrite it, 1 read it again,
    // 2 keep the changes here unsaved for now.
    std::function<int(const QString &text)> askConflict;
    std::function<QString(const QString &title, const QString &name, const QString &filter)>
        askSavePath;
    std::function<QString(const QString &title, const QString &filter)> askOpenPath;
    // The property that names the imported areas; false when cancelled.
    std::function<bool(const QStringList &names, QString *chosen)> askNameProperty;
    std::function<bool(const QString &question)> ask;

  signals:
    // A count has ended and the table shows it.
    void counted();
    // "Dodaj do trasy" on an area: the partners of the count with their
    // areas, and the kinds shown.
    void addToRouteRequested(const route::AreaRequest &request);

  public slots:
    // Reads the areas file again (a message when it cannot be read).
    bool reload();
    // The area of the table's row in view and the map filtered to its
    // partners; the last row filters to the partners outside every area.
    void showRow(int row);
    // Every pin again, no area in front.
    void showAll();
    // The partners of the row's area (-1: all, by area) in the format of the
    // file's extension; false with a message on failure.
    bool exportList(const QString &path, int row = -1);
    // The areas themselves as GeoJSON.
    bool exportAreas(const QString &path);
    // Areas from any GeoJSON file, named by its property.
    bool importAreas(const QString &path, const QString &nameProperty);
    void setDrawing(bool on);
    // Asks for the partners of the row's area (of the kinds shown) on the
    // visit route; false with a message while the count is not ready, or for
    // a row that is not an area.
    bool addToRoute(int row);

  private:
    void changed(bool redraw);
    void save();
    void showOnMap();
    void recount();
    void countDone();
    void fillTable();
    void rowSelected();
    void applyDetails();
    void chooseColor();
    void removeSelected();
    void moveSelected(int step);
    void exportClicked();
    void showTableMenu(const QPoint &pos);
    void importClicked();
    void exportAreasClicked();
    int selectedRow() const;
    QString selectedId() const;
    void updateTitle();

    void drawnOnMap(const areas::Shape &shape);
    void editedOnMap(const QString &id, const areas::Shape &shape);
    void removedOnMap(const QString &id);
    void clickedOnMap(const QString &id);

    session::Session &m_session;
    areas::TerritoryBook m_book;
    QPointer<webmap::WebMapPage> m_page;
    QList<webmap::MapPartner> m_partners; // with a pin
    std::array<bool, webmap::partnerKindCount> m_kinds{true, true, true};
    // The last count and what it was made of.
    areas::Assignment m_assignment;
    QList<areas::Territory> m_countedAreas;
    QList<webmap::MapPartner> m_countedPartners;
    QFutureWatcher<areas::Assignment> *m_watcher = nullptr;
    bool m_counting = false; // until the count's end has been taken in
    bool m_countAgain = false;
    QString m_filteredId; // the area the map is filtered to; "-" outside; empty: none
    std::optional<QSet<QString>> m_filteredPartners; // their ids, while the pins are filtered
    bool m_filling = false;

    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_draw = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_person = nullptr;
    QToolButton *m_color = nullptr;
    QDoubleSpinBox *m_priority = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_addToRoute = nullptr;
    QString m_colorValue;
};
