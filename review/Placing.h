#pragma once

#include "review/ReviewCheck.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>

namespace db
{
class Dataset;
}

namespace review
{

// Stores a partner's position through the program's store function (both
// coordinate rows in one transaction, or neither) and records its origin
// with the partner's address `address`. Throws DatabaseError when the
// position is not stored; false when it is stored but its origin could not
// be recorded.
bool storePosition(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                   ProvenanceStore &store, const QString &partnerId, Source source,
                   const QString &address, const LatLon &position);

// What the windows say when a position was stored but its origin could not
// be kept in the file `path`.
QString originNotKeptText(const QString &partnerCode, const QString &path);

// A distance as the lists say it: "350 m" below a kilometre, "1,2 km" below
// ten, "12 km" beyond (Polish decimal comma, digits grouped by blanks).
QString distanceText(double km);

// One of the geocoder's candidates for an address.
struct Candidate {
    LatLon position;
    QString name; // the geocoder's full name of the place
};

// How the last question for candidates ended.
enum class CandidateAnswer {
    None,        // nothing asked yet
    Asking,      // a question is under way
    Found,       // one to five candidates
    NotFound,    // the geocoder knows no such place
    Failed,      // it answered with an error
    Unreachable, // no answer (refused, no such host, time-out)
};

// The candidates in the order the geocoder gave them, numbered from 1 as
// their pins on the map: "1. full name". Plain texts only.
class CandidateList : public QAbstractListModel
{
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setCandidates(const QList<Candidate> &candidates);
    const QList<Candidate> &candidates() const { return m_candidates; }

  private:
    QList<Candidate> m_candidates;
};

// Placing one partner by hand ("Umieść…"): the text asked for (the partner's
// address unless the user edits it), the geocoder's candidates, and the one
// point proposed, a candidate chosen or any point picked on the map.
// "Zapisz" stores the point proposed with the origin "wskazane ręcznie".
class HandPlacement : public QObject
{
    Q_OBJECT
  public:
    explicit HandPlacement(const Partner &partner, QObject *parent = nullptr);

    const Partner &partner() const { return m_partner; }
    // The text the geocoder is asked for: "postal, street, town" at first
    // (the parts there are), as the user edits it later.
    QString query() const { return m_query; }
    void setQuery(const QString &query) { m_query = query; }

    CandidateList *candidates() { return &m_list; }
    CandidateAnswer answer() const { return m_answer; }
    // A question is sent: the old candidates and proposal go.
    void asking();
    // Its answer; candidates only with Found.
    void answered(CandidateAnswer answer, const QList<Candidate> &candidates = {});
    // What the panel says about the last question, in Polish.
    QString answerText() const;

    // The candidate of that row (from 0) is proposed.
    bool choose(int row);
    // A point picked on the map is proposed; it is the candidate there, if
    // any stands at that point.
    void pick(const LatLon &point);
    std::optional<LatLon> proposal() const { return m_proposal; }
    // The candidate proposed, -1 for a point picked elsewhere (or none).
    int chosen() const { return m_chosen; }

    // Stores the point proposed as the partner's position (origin
    // "wskazane ręcznie", the partner's own address kept with it). Throws
    // DatabaseError; false when nothing is proposed. `originRecorded` says
    // whether the origin could be kept too.
    bool save(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
              ProvenanceStore &store, bool *originRecorded = nullptr);

  signals:
    void proposalChanged();
    void answerChanged();

  private:
    Partner m_partner;
    QString m_query;
    CandidateList m_list;
    CandidateAnswer m_answer = CandidateAnswer::None;
    std::optional<LatLon> m_proposal;
    int m_chosen = -1;
};

// "Geokoduj ponownie" on several partners, one after another: each partner
// is geocoded afresh, its new position proposed beside the stored one, and
// stored ("Zapisz") or left as it is ("Pomiń") before the next one comes.
struct PositionProposal {
    Partner partner;
    bool asked = false; // the geocoder has been asked
    bool found = false;
    bool silent = false; // not found: the geocoder did not answer
    LatLon old;          // as stored
    LatLon fresh;        // as found
    Source source = Source::GeocodedFull;
    double km() const { return distanceKm(old, fresh); }
};

class ProposalQueue
{
  public:
    // One proposal per partner, in the order of the findings.
    void start(const QList<Finding> &findings);
    bool finished() const { return m_at >= m_items.size(); }
    int count() const { return int(m_items.size()); }
    // Of the current proposal, from 0.
    int position() const { return int(m_at); }
    const PositionProposal &current() const { return m_items.at(m_at); }

    // The geocoder's answer for the current partner.
    void found(const LatLon &position, Source source);
    // No position found; `silent`: the geocoder did not answer at all.
    void notFound(bool silent = false);

    // "Zapisz": stores the current proposal's position with its source and
    // goes on to the next. Throws DatabaseError (the proposal stays); false
    // when there is nothing found to store (it stays too). `originRecorded`
    // says whether the origin could be kept too.
    bool save(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
              ProvenanceStore &store, bool *originRecorded = nullptr);
    // "Pomiń": the stored position stays; on to the next.
    void skip();
    // The partners whose new position was stored (ids), in order.
    const QStringList &stored() const { return m_stored; }
    // One line about the current proposal: "KOD: 1,2 km od obecnego
    // położenia (2 z 3)", or that it was not found.
    QString text() const;

  private:
    QList<PositionProposal> m_items;
    qsizetype m_at = 0;
    QStringList m_stored;
};

} // namespace review
