#pragma once

#include <QDialog>
#include <QString>

class MainActions;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QGroupBox;
class QTimer;
namespace db {
class Dataset;
}

// Flags shared by the plot run and the window's handlers.
extern bool GeocodeWaiting;
extern bool PlotStopRequested;

// The geocoding progress window; the plot run is its method.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(MainActions *main, QWidget *parent = nullptr);
    ~TForm2() override;

    // Places the home office and all customers and competitors (Mode "0") or
    // one partner (Mode "1"), geocoding and storing missing coordinates.
    // Returns when the run has ended; errors are thrown to the caller.
    void PlotContractors(const QString &Mode, const QString &ContractorId);
    // True while a plot run is in progress (a second one is refused).
    bool running() const;
};

extern TForm2 *Form2;
