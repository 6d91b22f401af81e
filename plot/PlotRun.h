#pragma once

#include "plot/PlotText.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace session
{
class Session;
}
namespace webmap
{
class MapPage;
}

namespace plot
{

// How a plot run waits: for a geocoder answer, and for the windows between
// partners. The program's waits dispatch events; tests wait for nothing.
class WaitPolicy
{
  public:
    virtual ~WaitPolicy() = default;
    // Waits `ms` milliseconds for the page's answer, dispatching events.
    virtual void waitForAnswer(int ms) = 0;
    // Lets pending events run once (repaints, input, the page).
    virtual void pump() = 0;
};

// Waits by running the event loop: the answer wait lasts its whole time, as
// the page writes the answer whenever it comes.
class EventLoopWait : public WaitPolicy
{
  public:
    void waitForAnswer(int ms) override;
    void pump() override;
};

// The plot run: places the home office and all customers and competitors
// (mode "0") or one partner (mode "1") on the map page; partners without
// stored coordinates are geocoded in up to three ever shorter address forms,
// and what is found is stored. Reports what it does through signals; shows
// nothing itself.
class PlotRun : public QObject
{
    Q_OBJECT
  public:
    PlotRun(session::Session &session, WaitPolicy &wait, QObject *parent = nullptr);

    // The wait for each geocoding answer (GeocodeWaitMs).
    void setGeocodeWaitMs(int ms) { m_geocodeWaitMs = ms; }
    int geocodeWaitMs() const { return m_geocodeWaitMs; }
    // The colour text of every page call (ColorToHtml(1)).
    void setColor(const QString &color) { m_color = color; }

    // Runs to the end or until a stop is requested (Session); errors are
    // thrown after the run has been marked ended. A call while a run is in
    // progress returns at once.
    void run(const QString &mode, const QString &contractorId);
    bool running() const { return m_running; }

    // Counters of the last run.
    int currentCount() const { return m_current; }
    int newCount() const { return m_new; }
    int notFoundCount() const { return m_notFound; }
    // Every log line of the last run.
    QStringList logLines() const { return m_log; }

  signals:
    void started();
    // The rows are read: `rows` partners (office included) follow.
    void rowsRead(int rows);
    void logLine(const QString &line);
    // A partner was found (new) or given up (not found).
    void countsChanged(int current, int found, int notFound);
    // A good moment to show progress: `done` rows of `rows` are finished.
    void progress(int done, int current);
    // The run has ended (also after an error); `completed` is false then.
    void finished(bool completed);

  private:
    void addLog(const QString &line);

    session::Session &m_session;
    WaitPolicy &m_wait;
    int m_geocodeWaitMs = 2000;
    QString m_color = QStringLiteral("010000");
    bool m_running = false;
    int m_current = 0;
    int m_new = 0;
    int m_notFound = 0;
    QStringList m_log;
};

} // namespace plot
