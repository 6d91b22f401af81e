#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class MainActions;
class GlobeAnimation;
class QLabel;
class LogView;
class QProgressBar;
class QGroupBox;
class QTimer;
namespace db
{
class Dataset;
}

// Flags shared by the plot run and the window's handlers.
extern bool GeocodeWaiting;
extern bool PlotStopRequested;

// The geocoding progress window; the plot run is its method.
class TForm2 : public QDialog
{
    Q_OBJECT
  public:
    explicit TForm2(MainActions *main, QWidget *parent = nullptr);
    ~TForm2() override;

    // Places the home office and all customers and competitors (Mode "0") or
    // one partner (Mode "1"), geocoding and storing missing coordinates.
    // Returns when the run has ended; errors are thrown to the caller.
    // A call while a run is in progress is refused (returns at once).
    void PlotContractors(const QString &Mode, const QString &ContractorId);
    // True while a plot run is in progress.
    bool running() const { return m_running; }

    // Counters of the last run.
    int currentCount() const { return m_current; }
    int newCount() const { return m_new; }
    int notFoundCount() const { return m_notFound; }
    // The log of the last run, one entry per line.
    QStringList logLines() const;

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
    db::Dataset *Qinsert = nullptr;

  signals:
    // Every log line as it is added.
    void logLineAdded(const QString &line);
    void runStarted();
    void runFinished();

  public slots:
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void FormShow();
    void FormClose();

  private:
    void addLog(const QString &line);
    void flushLog();
    void placeWindow();

    MainActions *m_main;
    bool m_running = false;
    bool m_shownOnce = false;
    int m_current = 0;
    int m_new = 0;
    int m_notFound = 0;
    QStringList m_pendingLog;
};

extern TForm2 *Form2;
