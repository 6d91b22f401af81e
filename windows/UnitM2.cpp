/*
 * Shows a plot::PlotRun in a progress window, and the window is also the run's wait policy. The
 * run's signals fill the log, the three counters, the bar and the notice. waitForAnswer spins the
 * event loop until the run's callback reports an answer or Timer1 fires and clears GeocodeWaiting.
 * Showing the window clears the session's stop request, and closing it or pressing Escape sets it.
 * Log lines are buffered in m_pendingLog and only reach the view on progress and at the run's end,
 * while logLineAdded reports each line at once.
 */
#include "windows/UnitM2.h"

#include "session/Session.h"
#include "windows/GlobeAnimation.h"
#include "windows/LogView.h"

#include "ui/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// Cleared by the destructor only while it still points at the window being destroyed.
TForm2 *Form2 = nullptr;

namespace
{

// Places a label at a fixed spot in its parent and sizes it to its text; the group box's captions
// and counters are laid out this way, not by a layout.
QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

// m_run receives this window as its wait policy before any of the widgets below exist, so the run
// must not be started from inside the constructor.
TForm2::TForm2(session::Session &session, QWidget *mainWindow, QWidget *parent)
    : QDialog(parent), m_session(session), m_mainWindow(mainWindow), m_run(session, *this)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Geokodowanie..."));
    // Above the main window (its parent), not above every window: a message
    // box opened meanwhile must not open behind it.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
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

    LabelNotice = new QLabel(this);
    LabelNotice->setObjectName(QStringLiteral("LabelNotice"));
    LabelNotice->setWordWrap(true);
    LabelNotice->setStyleSheet(QStringLiteral("color: #ff6b6b; padding: 4px;"));
    LabelNotice->hide();
    layout->addWidget(LabelNotice);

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
    ButtonUnplaced = new QPushButton(GroupBox1);
    ButtonUnplaced->setObjectName(QStringLiteral("ButtonUnplaced"));
    ButtonUnplaced->move(290, 36);
    ButtonUnplaced->hide();
    connect(ButtonUnplaced, &QPushButton::clicked, this, [this] { showUnplaced(); });

    resize(424, 505);

    // Started at once with 2000 ms: its first timeout only clears GeocodeWaiting and stops the
    // timer, and waitForAnswer sets its own interval later.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1->start();

    connect(&m_run, &plot::PlotRun::logLine, this, &TForm2::addLog);
    connect(&m_run, &plot::PlotRun::rowsRead, this, &TForm2::onRowsRead);
    // At least 1, so a count of zero rows does not leave minimum and maximum both 0, which
    // QProgressBar draws as a busy bar.
    connect(&m_run, &plot::PlotRun::rowsCounted, this,
            [this](int rows) { ProgressBar1->setMaximum(qMax(rows, 1)); });
    // The first value is not used here: Label1 is set by the progress signal instead.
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
    connect(&m_run, &plot::PlotRun::notice, this, [this](const QString &text) {
        LabelNotice->setText(text);
        LabelNotice->show();
    });
    connect(&m_run, &plot::PlotRun::started, this, [this] {
        LabelNotice->hide();
        ButtonUnplaced->hide();
        emit runStarted();
        JvGIFAnimator1->setAnimate(true);
        ProgressBar1->setValue(0);
    });
    // On a run that did not complete, the window stays as it is and the bar keeps its last value.
    connect(&m_run, &plot::PlotRun::finished, this, [this](bool completed) {
        flushLog();
        JvGIFAnimator1->setAnimate(false);
        if (completed) {
            const int unplaced = int(m_run.unplaced().size());
            if (unplaced > 0) {
                ButtonUnplaced->setText(QStringLiteral("Bez znacznika: %1...").arg(unplaced));
                ButtonUnplaced->adjustSize();
                ButtonUnplaced->show();
                // A long count needs a wider window, not a cut-off button.
                const int spare = GroupBox1->width() - ButtonUnplaced->geometry().right() - 8;
                if (spare < 0)
                    resize(width() - spare, height());
            }
            // A partner whose stored position is no number has no marker
            // either: the window stays to offer the list.
            if (m_run.notFoundCount() == 0 && unplaced == 0)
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

// Ends the current wait; stopping the timer makes it fire once per wait.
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

// WaitForMoreEvents blocks until some event arrives, so the loop does not spin busily; answered()
// is checked after each batch of events. With ms = 3000 it returns once answered() is true or
// about 3 s have passed. The timer is stopped and the flag cleared either way, so the next wait
// starts fresh.
void TForm2::waitForAnswer(int ms, const std::function<bool()> &answered)
{
    Timer1->setInterval(ms);
    GeocodeWaiting = true;
    Timer1->start();
    while (GeocodeWaiting && !answered())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Timer1->stop();
    GeocodeWaiting = false;
}

// Handles the pending events without waiting for new ones.
void TForm2::pump()
{
    QCoreApplication::processEvents();
}

bool TForm2::running() const
{
    return m_run.running();
}

// The stop request is cleared before the window appears, so closing it later is the only thing
// that sets it again.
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

// Created once and reused; every call refreshes its list from the run, and its placeRequested is
// passed on as this window's signal.
UnplacedDialog *TForm2::showUnplaced()
{
    if (!m_unplaced) {
        m_unplaced = new UnplacedDialog(this);
        connect(m_unplaced, &UnplacedDialog::placeRequested, this, &TForm2::placeRequested);
    }
    m_unplaced->setList(m_run.unplaced());
    m_unplaced->show();
    m_unplaced->raise();
    return m_unplaced;
}

// The run updates its unplaced list first, so the count shown below already leaves out the partner
// just placed; at zero the button is hidden.
void TForm2::partnerPlaced(const webmap::PlacedPin &pin)
{
    m_run.placedByHand(pin);
    const int unplaced = int(m_run.unplaced().size());
    ButtonUnplaced->setText(QStringLiteral("Bez znacznika: %1...").arg(unplaced));
    ButtonUnplaced->adjustSize();
    if (unplaced == 0)
        ButtonUnplaced->hide();
    if (m_unplaced)
        m_unplaced->setList(m_run.unplaced());
}

// The signal goes out at once, while the view only shows the line at the next flushLog.
void TForm2::addLog(const QString &line)
{
    m_pendingLog << line;
    emit logLineAdded(line);
}

// Called at the start of each run: the previous run's log and counters are wiped before the window
// is placed and shown.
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
    // While the rows are still being read the bar only shows that work goes on.
    ProgressBar1->setMaximum(rows < 0 ? 0 : qMax(rows, 1));
}

void TForm2::flushLog()
{
    if (m_pendingLog.isEmpty())
        return;
    RichEdit1->appendEntries(m_pendingLog);
    m_pendingLog.clear();
}

// Without a main window the position is left as it is. After the first showing, the window goes
// 170 pixels right of the main window's frame and 40 below the map view's top, or 40 below the
// frame's top when no map view is set.
void TForm2::placeWindow()
{
    QWidget *mainWindow = m_mainWindow;
    if (!mainWindow)
        return;
    const QRect frame = mainWindow->frameGeometry();
    if (!m_shownOnce) {
        // The first showing centres the window on the main window.
        m_shownOnce = true;
        // Half of this window's own frame size is subtracted, so its centre lands on the main
        // window's centre.
        move(frame.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        return;
    }
    QWidget *browser = m_browser;
    const int browserTop = browser ? browser->y() : 0;
    move(frame.left() + 170, frame.top() + browserTop + 40);
}

// Blocks until the run has ended, and anything the run throws reaches the caller.
void TForm2::PlotContractors(const QString &Mode, const QString &ContractorId)
{
    m_run.run(Mode, ContractorId);
}
