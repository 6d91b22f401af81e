#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "plot/PlotRun.h"
#include "windows/UnplacedDialog.h"

class GlobeAnimation;
class QLabel;
class QPushButton;
class LogView;
class QProgressBar;
class QGroupBox;
class QTimer;
namespace session
{
class Session;
}

// The geocoding progress window: the view of the plot run. Its timer Timer1
// is the run's wait for each geocoder answer.
class TForm2 : public QDialog, public plot::WaitPolicy
{
    Q_OBJECT
  public:
    // `mainWindow` places the window; `browser` (the map view) too, when given.
    TForm2(session::Session &session, QWidget *mainWindow, QWidget *parent = nullptr);
    ~TForm2() override;

    // Places the home office and all customers and competitors (Mode "0") or
    // one partner (Mode "1"), geocoding and storing missing coordinates.
    // Returns when the run has ended; errors are thrown to the caller.
    // A call while a run is in progress is refused (returns at once).
    void PlotContractors(const QString &Mode, const QString &ContractorId);
    // True while a plot run is in progress.
    bool running() const;
    // The run this window shows.
    plot::PlotRun *run() { return &m_run; }
    // The map view (its top within its parent places the window).
    void setBrowserWidget(QWidget *browser) { m_browser = browser; }

    // Counters of the last run.
    int currentCount() const { return m_run.currentCount(); }
    int newCount() const { return m_run.newCount(); }
    int notFoundCount() const { return m_run.notFoundCount(); }
    // The log of the last run, one entry per line.
    QStringList logLines() const;
    // Opens the list of the partners the last run left without a marker.
    UnplacedDialog *showUnplaced();
    UnplacedDialog *unplacedList() const { return m_unplaced; }
    // A partner was placed by hand: it leaves the list, its pin joins the run's.
    void partnerPlaced(const webmap::PlacedPin &pin);

    GlobeAnimation *JvGIFAnimator1 = nullptr;
    LogView *RichEdit1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QTimer *Timer1 = nullptr;
    // Shown at the end of a run that left partners without a marker; opens
    // their list.
    QPushButton *ButtonUnplaced = nullptr;
    // Says what the run must tell the user beside the log (the geocoder is
    // unreachable).
    QLabel *LabelNotice = nullptr;
    // True while the run waits for a geocoder answer; Timer1 ends the wait.
    bool GeocodeWaiting = false;

  signals:
    // Every log line as it is added.
    void logLineAdded(const QString &line);
    void runStarted();
    void runFinished();
    // "Umieść…" in the list of the partners without a marker.
    void placeRequested(const plot::Unplaced &partner);

  public slots:
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void FormShow();
    void FormClose();

    // plot::WaitPolicy: Timer1 ends the wait when no answer came first.
    void waitForAnswer(int ms, const std::function<bool()> &answered) override;
    void pump() override;

  private:
    void addLog(const QString &line);
    void flushLog();
    void placeWindow();
    void onRowsRead(int rows);

    session::Session &m_session;
    QWidget *m_mainWindow;
    QWidget *m_browser = nullptr;
    plot::PlotRun m_run;
    bool m_shownOnce = false;
    UnplacedDialog *m_unplaced = nullptr;
    QStringList m_pendingLog;
};

extern TForm2 *Form2;
