#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace db
{
class Connection;
class Dataset;
} // namespace db
namespace webmap
{
class MapPage;
}

namespace session
{

// What the windows and the runs share for the life of the program: the one
// database connection (ADConnection1), the shared partner query (ADQuery1)
// whose text and filter the plot run and the tools replace, the statement
// runner Qinsert, the ids of the two coordinate attribute definitions, the
// plot run's state and the interactive map page. No window, no box: notices
// go to the hook the program sets.
class Session : public QObject
{
    Q_OBJECT
  public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    db::Connection *ADConnection1() const { return m_connection; }
    // The shared partner query; it starts with the legacy partner query's text.
    db::Dataset *ADQuery1() const { return m_query; }
    db::Dataset *Qinsert() const { return m_insert; }

    // The coordinate attribute definition ids (empty until found).
    QString AttrIdN() const { return m_attrIdN; }
    QString AttrIdE() const { return m_attrIdE; }
    // Finds the definitions KVX_N and KVX_E, creating the missing ones after
    // the notice; both ids are set on return. Errors are thrown.
    void ensureCoordinateAttributes();

    // Shows a notice (the plain message box in the program, standard error in
    // the batch mode). Unset: notices are dropped.
    std::function<void(const QString &)> notice;

    // The interactive map page (MapWindow); not owned.
    webmap::MapPage *MapWindow() const { return m_mapPage; }
    void setMapPage(webmap::MapPage *page) { m_mapPage = page; }

    // The plot run: at most one at a time, stopped between partners. The
    // start of a run switches the shared query's filter off.
    bool plotRunning() const { return m_plotRunning; }
    void setPlotRunning(bool running);
    // A handler that is going to start a plot run claims it first, before it
    // lets any event run (the first-run test, a notice, the connection), so
    // that a second click meanwhile finds the run taken. False when a run is
    // claimed or running; a successful claim is released by releasePlot().
    bool claimPlot();
    void releasePlot() { m_plotClaimed = false; }
    // True from a claim, or while a run is in progress, until both have ended.
    bool plotBusy() const { return m_plotClaimed || m_plotRunning; }
    bool plotStopRequested() const { return m_plotStop; }
    void setPlotStopRequested(bool stop) { m_plotStop = stop; }

  signals:
    void plotRunningChanged(bool running);

  private:
    db::Connection *m_connection;
    db::Dataset *m_query;
    db::Dataset *m_insert;
    QString m_attrIdN;
    QString m_attrIdE;
    webmap::MapPage *m_mapPage = nullptr;
    bool m_plotRunning = false;
    bool m_plotClaimed = false;
    bool m_plotStop = false;
};

// Claims the plot run for the lifetime of the object (Session::claimPlot).
class PlotClaim
{
  public:
    explicit PlotClaim(Session &session) : m_session(session), m_held(session.claimPlot()) {}
    ~PlotClaim()
    {
        if (m_held)
            m_session.releasePlot();
    }
    PlotClaim(const PlotClaim &) = delete;
    PlotClaim &operator=(const PlotClaim &) = delete;
    bool held() const { return m_held; }

  private:
    Session &m_session;
    bool m_held;
};

} // namespace session
