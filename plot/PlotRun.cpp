#include "plot/PlotRun.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/Statements.h"
#include "map/MapPage.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <stdexcept>

namespace plot
{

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
    PlotRow read(const db::Dataset &q) const
    {
        return {q.fieldAt(id),     q.fieldAt(code),     q.fieldAt(acronym),
                q.fieldAt(postal), q.fieldAt(street),   q.fieldAt(city),
                q.fieldAt(icon),   q.fieldAt(latitude), q.fieldAt(longitude)};
    }
};

} // namespace

void EventLoopWait::waitForAnswer(int ms)
{
    // The whole wait: the page writes its answer whenever it comes.
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        int(qMax<qint64>(1, deadline.remainingTime())));
}

void EventLoopWait::pump()
{
    QCoreApplication::processEvents();
}

PlotRun::PlotRun(session::Session &session, WaitPolicy &wait, QObject *parent)
    : QObject(parent), m_session(session), m_wait(wait)
{
}

void PlotRun::addLog(const QString &line)
{
    m_log << line;
    emit logLine(line);
}

void PlotRun::run(const QString &mode, const QString &contractorId)
{
    if (m_running || m_session.plotRunning())
        return; // one run at a time: the callers refuse a second one as well
    m_running = true;
    m_session.setPlotRunning(true);
    bool completed = false;
    struct RunEnd {
        PlotRun *run;
        const bool &completed;
        ~RunEnd()
        {
            run->m_running = false;
            run->m_session.setPlotRunning(false);
            emit run->finished(completed);
        }
    } runEnd{this, completed};
    emit started();

    webmap::MapPage *page = m_session.MapWindow();
    if (!page)
        throw std::runtime_error("Strona mapy nie jest wczytana.");
    // The browser may show another page; the run needs the interactive one.
    page->ensureMapPage();
    db::Dataset &q = *m_session.ADQuery1();

    m_current = m_new = m_notFound = 0;
    m_log.clear();
    page->clearMarkers();

    q.setSql(db::sql::plotQuery(mode, contractorId));
    q.open();
    // With many partners reading the rows takes a while: the windows, and the
    // page if it is still loading, get their turns meanwhile.
    while (q.fetchMore(500))
        m_wait.pump();
    q.last();
    const int rowCount = q.recordCount();
    // The page must be there before the walk, so that it places the markers
    // while the rows are walked rather than after.
    page->flush();
    emit rowsRead(rowCount);

    const PlotColumns columns(q);
    q.first();
    int attempt = 0;
    int rowsDone = 0;
    QElapsedTimer sincePump;
    sincePump.start();
    while (!q.eof()) {
        ++attempt;
        const PlotRow row = columns.read(q);
        bool finished = false;
        if (!row.latitude.isEmpty()) {
            page->putMarker(addressSent(row, AddressForm::Full), description(row), row.latitude,
                            row.longitude, row.icon, m_color);
            ++m_current;
            addLog(plot::logLine(LogEvent::Current, 0, row));
            finished = true;
        } else {
            const auto form = static_cast<AddressForm>(qBound(1, attempt, 3));
            page->geocode(addressSent(row, form), description(row), row.icon, m_color);
            emit progress(rowsDone, m_current);
            m_wait.waitForAnswer(m_geocodeWaitMs);
            sincePump.restart();
            const Answer answer = parseAnswer(page->takeResult());
            if (answer.found) {
                db::storeCoordinates(*m_session.Qinsert(), m_session.AttrIdN(), m_session.AttrIdE(),
                                     row.id, answer.latitude, answer.longitude);
                ++m_new;
                addLog(plot::logLine(LogEvent::Found, attempt, row));
                finished = true;
            } else {
                if (attempt >= 3)
                    ++m_notFound;
                addLog(plot::logLine(LogEvent::NotFound, attempt, row));
                finished = attempt >= 3;
            }
            emit countsChanged(m_current, m_new, m_notFound);
        }
        if (finished) {
            ++rowsDone;
            attempt = 0;
            q.next();
        }
        if (m_session.plotStopRequested()) {
            q.last();
            q.next();
            break;
        }
        if (sincePump.elapsed() >= pumpIntervalMs) {
            emit progress(rowsDone, m_current);
            m_wait.pump();
            sincePump.restart();
        }
    }
    emit progress(rowsDone, m_current);
    // The run ends when the page has placed the last marker; then the view
    // shows what was placed: the one partner with its info window, or all.
    page->placeQueuedMarkers();
    if (mode == QLatin1String("1"))
        page->showPartner();
    else
        page->fitToMarkers();
    completed = true;
}

} // namespace plot
