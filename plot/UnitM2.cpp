#include "plot/UnitM2.h"

#include "app/MainActions.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "plot/GlobeAnimation.h"
#include "plot/LogView.h"
#include "plot/PlotText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <stdexcept>

bool GeocodeWaiting = false;
bool PlotStopRequested = false;
TForm2 *Form2 = nullptr;

namespace
{

// While partners with stored coordinates are placed one after another, the
// windows are repainted and input is handled at least this often.
constexpr qint64 pumpIntervalMs = 10;

// The columns of the plot query, looked up once per run.
struct PlotColumns {
    int id, code, acronym, postal, street, city, icon, latitude, longitude;
    explicit PlotColumns(const db::Dataset &q)
        : id(q.fieldIndex(QStringLiteral("ID"))), code(q.fieldIndex(QStringLiteral("knT_kod"))),
          acronym(q.fieldIndex(QStringLiteral("knT_akronim"))),
          postal(q.fieldIndex(QStringLiteral("KnT_KodP"))),
          street(q.fieldIndex(QStringLiteral("KnT_Ulica"))),
          city(q.fieldIndex(QStringLiteral("KnT_Miasto"))),
          icon(q.fieldIndex(QStringLiteral("ikona"))),
          latitude(q.fieldIndex(QStringLiteral("KVX_N"))),
          longitude(q.fieldIndex(QStringLiteral("KVX_E")))
    {
    }
    plot::PlotRow read(const db::Dataset &q) const
    {
        return {q.fieldAt(id),     q.fieldAt(code),     q.fieldAt(acronym),
                q.fieldAt(postal), q.fieldAt(street),   q.fieldAt(city),
                q.fieldAt(icon),   q.fieldAt(latitude), q.fieldAt(longitude)};
    }
};

QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TForm2::TForm2(MainActions *main, QWidget *parent) : QDialog(parent), m_main(main)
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

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1->start();

    if (main && main->connection())
        Qinsert = new db::Dataset(main->connection());
}

TForm2::~TForm2()
{
    delete Qinsert;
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
    PlotStopRequested = false;
}

void TForm2::FormClose()
{
    PlotStopRequested = true;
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
    return RichEdit1->entries() + m_pendingLog;
}

void TForm2::addLog(const QString &line)
{
    m_pendingLog << line;
    emit logLineAdded(line);
}

void TForm2::flushLog()
{
    if (m_pendingLog.isEmpty())
        return;
    RichEdit1->appendEntries(m_pendingLog);
    m_pendingLog.clear();
}

void TForm2::placeWindow()
{
    QWidget *mainWindow = m_main ? m_main->window() : nullptr;
    if (!mainWindow)
        return;
    const QRect frame = mainWindow->frameGeometry();
    if (!m_shownOnce) {
        // The first showing centres the window on the main window.
        m_shownOnce = true;
        move(frame.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        return;
    }
    QWidget *browser = m_main->browserWidget();
    const int browserTop = browser ? browser->y() : 0;
    move(frame.left() + 170, frame.top() + browserTop + 40);
}

void TForm2::PlotContractors(const QString &Mode, const QString &ContractorId)
{
    if (m_running)
        return; // one run at a time: the callers refuse a second one as well
    m_running = true;
    emit runStarted();
    struct RunEnd {
        TForm2 *form;
        ~RunEnd()
        {
            form->flushLog();
            form->JvGIFAnimator1->setAnimate(false);
            form->m_running = false;
            emit form->runFinished();
        }
    } runEnd{this};

    webmap::MapWindowHandle *map = m_main->mapWindow();
    if (!map)
        throw std::runtime_error("Strona mapy nie jest wczytana.");
    // The browser may show another page; the run needs the interactive one.
    if (!map->showsMapPage())
        map->restoreMapPage();
    db::Dataset &q = *m_main->mainQuery();
    const QString color = webmap::ColorToHtml(1);

    JvGIFAnimator1->setAnimate(true);
    m_current = m_new = m_notFound = 0;
    map->run(QStringLiteral("ClearMarkers()"));
    ProgressBar1->setValue(0);

    q.setSql(plot::plotQuery(Mode, ContractorId));
    q.open();
    GeocodeWaiting = false;
    // With many partners reading the rows takes a while: the windows, and the
    // page if it is still loading, get their turns meanwhile.
    while (q.fetchMore(500))
        QCoreApplication::processEvents();
    q.last();
    const int rowCount = q.recordCount();
    // The page must be there before the walk, so that it places the markers
    // while the rows are walked rather than after.
    map->flush();

    placeWindow();
    m_pendingLog.clear();
    RichEdit1->clear();
    Label1->setText(QStringLiteral("0"));
    Label2->setText(QStringLiteral("0"));
    Label3->setText(QStringLiteral("0"));
    show();
    raise();

    ProgressBar1->setMaximum(qMax(rowCount, 1));
    const PlotColumns columns(q);
    q.first();
    int attempt = 0;
    Timer1->setInterval(map->settings().geocodeWaitMs);

    // The counter of placed rows and the bar are shown whenever the windows
    // get to repaint, not after every row.
    int rowsDone = 0;
    const auto showProgress = [&] {
        Label1->setText(QString::number(m_current));
        ProgressBar1->setValue(rowsDone);
        flushLog();
    };
    QElapsedTimer sincePump;
    sincePump.start();
    while (!q.eof()) {
        ++attempt;
        const plot::PlotRow row = columns.read(q);
        bool finished = false;
        if (!row.latitude.isEmpty()) {
            map->run(plot::codeAddress3Call(row, color));
            ++m_current;
            addLog(plot::logLine(plot::LogEvent::Current, 0, row));
            finished = true;
        } else {
            // Only the answer to this very call may be taken: the field is
            // emptied first and the page drops answers to earlier requests.
            map->run(QStringLiteral("document.getElementById('result').value=''"));
            map->run(plot::codeAddress2Call(row, attempt, color));
            showProgress();
            GeocodeWaiting = true;
            Timer1->start();
            while (GeocodeWaiting)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            sincePump.restart();
            const plot::Answer answer = plot::parseAnswer(
                webmap::GetElementAttribute(map->browser(), QStringLiteral("input"),
                                            QStringLiteral("result"), QStringLiteral("value")));
            if (answer.found) {
                db::storeCoordinates(*Qinsert, m_main->attrIdN(), m_main->attrIdE(), row.id,
                                     answer.latitude, answer.longitude);
                ++m_new;
                addLog(plot::logLine(plot::LogEvent::Found, attempt, row));
                Label2->setText(QString::number(m_new));
                finished = true;
            } else {
                if (attempt >= 3)
                    ++m_notFound;
                Label3->setText(QString::number(m_notFound));
                addLog(plot::logLine(plot::LogEvent::NotFound, attempt, row));
                finished = attempt >= 3;
            }
        }
        if (finished) {
            ++rowsDone;
            attempt = 0;
            q.next();
        }
        if (PlotStopRequested) {
            q.last();
            q.next();
            break;
        }
        if (sincePump.elapsed() >= pumpIntervalMs) {
            showProgress();
            QCoreApplication::processEvents();
            sincePump.restart();
        }
    }
    showProgress();
    // The run ends when the page has placed the last marker.
    map->evaluate(QStringLiteral("placeMarkersNow()"));

    JvGIFAnimator1->setAnimate(false);
    if (m_notFound == 0)
        hide();
    ProgressBar1->setValue(0);
}
