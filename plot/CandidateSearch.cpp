#include "plot/CandidateSearch.h"

#include "map/MapBridge.h"
#include "map/PageChannel.h"

namespace plot
{

namespace
{

// When the last candidates question of the program ended (its answer or
// its time-out): the interval holds between any two of them, whichever
// panel asks. Counted from the end, not the start, so that a question that
// reached the geocoder late does not shorten the gap the geocoder sees.
QElapsedTimer &lastQuestion()
{
    static QElapsedTimer timer;
    return timer;
}

int nextId()
{
    // Apart from the run's and the town look-ups' request ids.
    static int id = 2000000;
    return ++id;
}

} // namespace

CandidateSearch::CandidateSearch(webmap::WebMapPage &page, QObject *parent)
    : QObject(parent), m_page(&page)
{
    m_start.setSingleShot(true);
    m_timeout.setSingleShot(true);
    connect(&m_start, &QTimer::timeout, this, &CandidateSearch::send);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        abortOnPage();
        finish(review::CandidateAnswer::Unreachable, {});
    });
    connect(page.bridge(), &webmap::PageBridge::candidatesAnswer, this, &CandidateSearch::onAnswer);
}

CandidateSearch::~CandidateSearch()
{
    cancel();
}

bool CandidateSearch::ask(const QString &query)
{
    if (busy() || !m_page)
        return false;
    m_query = query;
    m_id = nextId();
    m_sent = false;
    const QElapsedTimer &last = lastQuestion();
    const qint64 since = last.isValid() ? last.elapsed() : m_intervalMs;
    m_start.start(int(qMax<qint64>(0, m_intervalMs - since)));
    return true;
}

void CandidateSearch::send()
{
    if (!m_page || !m_id)
        return;
    m_sent = true;
    m_timeout.start(m_waitMs);
    try {
        m_page->startCandidates(m_id, m_query);
    } catch (const webmap::ScriptError &) {
        finish(review::CandidateAnswer::Failed, {});
    }
}

void CandidateSearch::cancel()
{
    m_start.stop();
    m_timeout.stop();
    if (m_id && m_sent) {
        lastQuestion().start();
        abortOnPage();
    }
    m_id = 0;
    m_sent = false;
}

void CandidateSearch::abortOnPage()
{
    if (!m_page || !m_id)
        return;
    try {
        m_page->cancelGeocode(m_id);
    } catch (const webmap::ScriptError &) {
        // The page is gone: nothing of the question is left to stop.
    }
}

void CandidateSearch::onAnswer(int id, int status,
                               const QList<webmap::GeocodeCandidate> &candidates)
{
    if (id != m_id || !m_id)
        return;
    QList<review::Candidate> list;
    for (const webmap::GeocodeCandidate &c : candidates)
        list.append({{c.latitude, c.longitude}, c.name});
    switch (webmap::GeocodeAnswer::Status(status)) {
    case webmap::GeocodeAnswer::Found:
        finish(review::CandidateAnswer::Found, list);
        break;
    case webmap::GeocodeAnswer::NotFound:
        finish(review::CandidateAnswer::NotFound, {});
        break;
    case webmap::GeocodeAnswer::Unreachable:
        finish(review::CandidateAnswer::Unreachable, {});
        break;
    case webmap::GeocodeAnswer::Failed:
        finish(review::CandidateAnswer::Failed, {});
        break;
    }
}

void CandidateSearch::finish(review::CandidateAnswer answer,
                             const QList<review::Candidate> &candidates)
{
    m_start.stop();
    m_timeout.stop();
    if (m_sent)
        lastQuestion().start();
    m_id = 0;
    m_sent = false;
    emit answered(answer, candidates);
}

} // namespace plot
