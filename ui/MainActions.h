#pragma once

class QWidget;

// What the other windows use of the main window (TForm1 implements it), so
// that they need not know its class.
class MainActions
{
  public:
    virtual ~MainActions() = default;
    // The first-run test: cover panel and map tab shown, pending events run
    // once; with no server name the notice, the configuration tab, false.
    virtual bool FirstRunTest() = 0;
    virtual void setCoverPanelVisible(bool visible) = 0;
    virtual QWidget *window() = 0;
};
