/*
 * Builds the geocoding progress window and wires it to the PlotRun it owns. The run's signals fill
 * the log and the counters, move the bar, start and stop the globe animation, and hide the window
 * after a completed run with no rows not found. The window also does the run's waiting:
 * waitForAnswer spins the event loop until Timer1 fires and clears GeocodeWaiting, and pump
 * handles pending events once. Showing the window clears the session's stop request, and closing
 * it or pressing Escape sets that request. Log lines are buffered and reach the view only on
 * progress or at the finish.
 */
#include "plot/UnitM2.h"

#include "plot/GlobeAnimation.h"
#include "plot/LogView.h"
#include "session/Session.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// The global pointer is cleared by the destructor only when it still points to the window being
// destroyed.
TForm2 *Form2 = nullptr;

namespace
{

QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TForm2::TForm2(session::Session &session, QWidget *mainWindow, QWidget *parent)
    : QDialog(parent), m_session(session), m_mainWindow(mainWindow), m_run(session, *this)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Geokodowanie..."));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setSizeGripEnabled(true);
    setModal(false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    JvGIFAnimator1 = new GlobeAnimation(this);
    JvGIFAnimator1->setObjectName(QStringLiteral("JvGIFAnimator1"));
    JvGIFAnimator1->setFixedHeight(160);
    layout->addWidget(JvGIFAnimator1);

    RichEdit1 = new LogView(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setFont(f);
    layout->addWidget(RichEdit1, 1);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(17);
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);

    GroupBox1 = new QGroupBox(QStringLiteral("Informacje"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(92);
    layout->addWidget(GroupBox1);
    Label4 = addLabel(GroupBox1, QStringLiteral("Aktualnych"), 16, 20);
    Label5 = addLabel(GroupBox1, QStringLiteral("Nowych"), 112, 20);
    Label6 = addLabel(GroupBox1, QStringLiteral("Nie znalezionych"), 192, 20);
    Label1 = addLabel(GroupBox1, QStringLiteral("0"), 16, 44);
    Label2 = addLabel(GroupBox1, QStringLiteral("0"), 112, 44);
    Label3 = addLabel(GroupBox1, QStringLiteral("0"), 192, 44);
    for (QLabel *l : {Label1, Label2, Label3})
        l->setMinimumWidth(80);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));

    resize(424, 505);

    // The timer already runs at construction. Its first timeout clears GeocodeWaiting and stops it
    // until waitForAnswer starts it again.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1->start();

    connect(&m_run, &plot::PlotRun::logLine, this, &TForm2::addLog);
    connect(&m_run, &plot::PlotRun::rowsRead, this, &TForm2::onRowsRead);
    // The first count is not used; only the found and not-found counters are shown.
    connect(&m_run, &plot::PlotRun::countsChanged, this, [this](int, int found, int notFound) {
        Label2->setText(QString::number(found));
        Label3->setText(QString::number(notFound));
    });
    // The counter of placed rows and the bar are shown whenever the windows
    // get to repaint, not after every row.
    connect(&m_run, &plot::PlotRun::progress, this, [this](int done, int current) {
        Label1->setText(QString::number(current));
        ProgressBar1->setValue(done);
        flushLog();
    });
    connect(&m_run, &plot::PlotRun::started, this, [this] {
        emit runStarted();
        JvGIFAnimator1->setAnimate(true);
        ProgressBar1->setValue(0);
    });
    connect(&m_run, &plot::PlotRun::finished, this, [this](bool completed) {
        flushLog();
        JvGIFAnimator1->setAnimate(false);
        // After a run that did not complete, the window stays open and the bar keeps its last
        // value.
        if (completed) {
            if (m_run.notFoundCount() == 0)
                hide();
            ProgressBar1->setValue(0);
        }
        emit runFinished();
    });
}

TForm2::~TForm2()
{
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::Timer1Timer()
{
    GeocodeWaiting = false;
    Timer1->stop();
}

void TForm2::FormShow()
{
    m_session.setPlotStopRequested(false);
}

void TForm2::FormClose()
{
    m_session.setPlotStopRequested(true);
}

// Each pass blocks until some event arrives. The timer's timeout ends the loop after about ms, and
// run signals and user input are handled in the meantime. The new interval also stays for later
// starts.
void TForm2::waitForAnswer(int ms)
{
    Timer1->setInterval(ms);
    GeocodeWaiting = true;
    Timer1->start();
    while (GeocodeWaiting)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm2::pump()
{
    QCoreApplication::processEvents();
}

bool TForm2::running() const
{
    return m_run.running();
}

void TForm2::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm2::reject()
{
    // Escape closes the window like its close button.
    FormClose();
    QDialog::reject();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

QStringList TForm2::logLines() const
{
    return m_run.logLines();
}

void TForm2::addLog(const QString &line)
{
    m_pendingLog << line;
    emit logLineAdded(line);
}

// Resets the window for a new run. Lines buffered before this point are dropped from the view,
// although logLineAdded was already emitted for them.
void TForm2::onRowsRead(int rows)
{
    placeWindow();
    m_pendingLog.clear();
    RichEdit1->clear();
    Label1->setText(QStringLiteral("0"));
    Label2->setText(QStringLiteral("0"));
    Label3->setText(QStringLiteral("0"));
    show();
    raise();
    // The maximum is at least 1, so a run of 0 rows still gets a range of 0 to 1 rather than an
    // empty one.
    ProgressBar1->setMaximum(qMax(rows, 1));
}

void TForm2::flushLog()
{
    if (m_pendingLog.isEmpty())
        return;
    RichEdit1->appendEntries(m_pendingLog);
    m_pendingLog.clear();
}

// Nothing happens without a main window. Later showings sit 170 px right of the main frame and 40
// px below the browser's top: a frame at (100, 50) with the browser at y 30 gives (270, 120). With
// no browser, 0 is used for its top.
void TForm2::placeWindow()
{
    QWidget *mainWindow = m_mainWindow;
    if (!mainWindow)
        return;
    const QRect frame = mainWindow->frameGeometry();
    if (!m_shownOnce) {
        // The first showing centres the window on the main window.
        m_shownOnce = true;
        // The main frame's centre minus half this window's own frame size.
        move(frame.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        return;
    }
    QWidget *browser = m_browser;
    const int browserTop = browser ? browser->y() : 0;
    move(frame.left() + 170, frame.top() + browserTop + 40);
}

void TForm2::PlotContractors(const QString &Mode, const QString &ContractorId)
{
    m_run.run(Mode, ContractorId);
}
