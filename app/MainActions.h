#pragma once

#include <QString>

class QWidget;
namespace db {
class Connection;
class Dataset;
}
namespace webmap {
class MapWindowHandle;
}

// What the other windows use of the main window (TForm1 implements it), so
// that they need not know its class.
class MainActions {
public:
    virtual ~MainActions() = default;
    // The first-run test: cover panel and map tab shown, pending events run
    // once; with no server name the notice, the configuration tab, false.
    virtual bool FirstRunTest() = 0;
    // Finds or creates the coordinate attribute definitions; sets the ids.
    virtual void EnsureCoordinateAttributes() = 0;
    virtual QString attrIdN() const = 0;
    virtual QString attrIdE() const = 0;
    virtual void setCoverPanelVisible(bool visible) = 0;
    virtual db::Connection *connection() = 0;
    // The main window's ADQuery1.
    virtual db::Dataset *mainQuery() = 0;
    virtual webmap::MapWindowHandle *mapWindow() = 0;
    virtual QWidget *window() = 0;
    // The browser widget (its top within its parent places the progress window).
    virtual QWidget *browserWidget() = 0;
};
