#include "session/Session.h"

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/Statements.h"

namespace session
{

Session::Session(QObject *parent)
    : QObject(parent), m_connection(new db::Connection(this)),
      m_query(new db::Dataset(m_connection)), m_insert(new db::Dataset(m_connection))
{
    m_query->setSql(db::sql::legacyPartnerQuery());
}

Session::~Session()
{
    // The datasets go before their connection.
    delete m_insert;
    delete m_query;
}

void Session::ensureCoordinateAttributes()
{
    const db::AttributeIds ids =
        db::ensureCoordinateAttributes(*m_query, *m_insert, [this](const QString &text) {
            if (notice)
                notice(text);
        });
    m_attrIdN = ids.idN;
    m_attrIdE = ids.idE;
}

void Session::setPlotRunning(bool running)
{
    if (m_plotRunning == running)
        return;
    m_plotRunning = running;
    // The run gives the shared query a text of its own, without the legacy
    // "N" column; a filter left on by the automatic add would keep it from
    // opening.
    if (running)
        m_query->setFiltered(false);
    emit plotRunningChanged(running);
}

bool Session::claimPlot()
{
    if (plotBusy())
        return false;
    m_plotClaimed = true;
    return true;
}

} // namespace session
