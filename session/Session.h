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

    // The plot run: at most one at a time, stopped between partners.
    bool plotRunning() const { return m_plotRunning; }
    void setPlotRunning(bool running);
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
    bool m_plotStop = false;
};

} // namespace session
