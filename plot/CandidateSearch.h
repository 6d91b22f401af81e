#pragma once

#include "review/Placing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace webmap
{
class WebMapPage;
struct GeocodeCandidate;
} // namespace webmap

namespace plot
{

// Asks the page's geocoder for its candidates for a text ("Umieść…"): one
// question at a time, sent no sooner than the geocoding interval after the
// last one has ended, ended by its answer or the time-out. The candidates are not
// remembered in the geocoding cache: it keeps one position per address
// form, and the user asks again because the answers may have changed.
class CandidateSearch : public QObject
{
    Q_OBJECT
  public:
    explicit CandidateSearch(webmap::WebMapPage &page, QObject *parent = nullptr);
    ~CandidateSearch() override;

    void setIntervalMs(int ms) { m_intervalMs = qMax(0, ms); }
    void setWaitMs(int ms) { m_waitMs = qMax(1, ms); }

    // A question is waiting to be sent or for its answer.
    bool busy() const { return m_id != 0; }
    // Asks for `query`; false (nothing asked) while a question is under way.
    bool ask(const QString &query);
    // Gives the question up; no answer comes.
    void cancel();

  signals:
    void answered(review::CandidateAnswer answer, const QList<review::Candidate> &candidates);

  private:
    // Aborts the question on the page, if it is still there.
    void abortOnPage();
    void send();
    void onAnswer(int id, int status, const QList<webmap::GeocodeCandidate> &candidates);
    void finish(review::CandidateAnswer answer, const QList<review::Candidate> &candidates);

    QPointer<webmap::WebMapPage> m_page;
    QTimer m_start;   // the interval's wait before the question goes
    QTimer m_timeout; // the answer's
    QString m_query;
    int m_id = 0; // the question under way; 0: none
    bool m_sent = false;
    int m_intervalMs = 1000;
    int m_waitMs = 2000;
};

} // namespace plot
