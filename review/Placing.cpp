/*
 * Stores and proposes corrected partner positions. storePosition writes six-decimal coordinate
 * texts through db::storeCoordinates, then records their origin. HandPlacement keeps one partner's
 * query, the geocoder's candidates in a CandidateList model, and one proposed point, chosen from
 * the list or picked on the map, which save stores as HandPlaced. ProposalQueue walks the
 * findings' distinct partners. The current one gets found or notFound, then save or skip moves on.
 * Callers call asking before answered, and found before the queue's save.
 */
#include "review/Placing.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"

#include <QLocale>
#include <QSet>
#include <cmath>

namespace review
{

namespace
{

// Fixed six decimals, so 52.2297 becomes "52.229700". Both storing and comparing go through this
// text.
QString coordinateText(double value)
{
    return QString::number(value, 'f', 6);
}

// The same point as far as the stored texts go (six decimals).
bool samePoint(const LatLon &a, const LatLon &b)
{
    // 52.2297001 and 52.2297004 count as one point, since both give "52.229700".
    return coordinateText(a.latitude) == coordinateText(b.latitude) &&
           coordinateText(a.longitude) == coordinateText(b.longitude);
}

} // namespace

bool storePosition(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                   ProvenanceStore &store, const QString &partnerId, Source source,
                   const QString &address, const LatLon &position)
{
    const QString latitude = coordinateText(position.latitude);
    const QString longitude = coordinateText(position.longitude);
    // The coordinates are written before the origin, so if this call throws, no origin is
    // recorded.
    db::storeCoordinates(query, attrIdN, attrIdE, partnerId, latitude, longitude);
    return store.record(partnerId, source, address, latitude, longitude);
}

// Negative or non-finite distances give an empty text. 0.35 gives "350 m", and 0.9996 rounds to
// 1000 m, falls through and gives "1,0 km". 9.94 gives "9,9 km", while 9.96 gives "10 km", so
// "10,0 km" never appears.
QString distanceText(double km)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    if (!std::isfinite(km) || km < 0)
        return QString();
    if (km < 1) {
        const double metres = std::round(km * 1000);
        if (metres < 1000)
            return polish.toString(metres, 'f', 0) + QStringLiteral(" m");
    }
    if (km < 9.95)
        return polish.toString(km, 'f', 1) + QStringLiteral(" km");
    return polish.toString(std::round(km), 'f', 0) + QStringLiteral(" km");
}

int CandidateList::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has children.
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant CandidateList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_candidates.size())
        return {};
    const Candidate &c = m_candidates.at(index.row());
    if (role == Qt::DisplayRole) {
        // A candidate without a name is shown by its coordinates, and row 0 is labelled "1.".
        const QString name = c.name.isEmpty() ? QStringLiteral("(bez nazwy) %1, %2")
                                                    .arg(coordinateText(c.position.latitude),
                                                         coordinateText(c.position.longitude))
                                              : c.name;
        return QStringLiteral("%1. %2").arg(index.row() + 1).arg(name);
    }
    if (role == Qt::ToolTipRole)
        return QStringLiteral("%1, %2").arg(coordinateText(c.position.latitude),
                                            coordinateText(c.position.longitude));
    return {};
}

void CandidateList::setCandidates(const QList<Candidate> &candidates)
{
    beginResetModel();
    // Only the first five candidates are kept; a shorter list is kept whole.
    m_candidates = candidates.mid(0, 5);
    endResetModel();
}

HandPlacement::HandPlacement(const Partner &partner, QObject *parent)
    : QObject(parent), m_partner(partner)
{
    // The address as the run asks for it (postal code, street, town), of
    // the parts that are there.
    QStringList parts;
    // Blank parts are left out and inner blanks are collapsed: postal "05-800", street "" and city
    // " Pruszków " give "05-800, Pruszków".
    for (const QString &part : {partner.postal, partner.street, partner.city})
        if (!part.trimmed().isEmpty())
            parts << part.simplified();
    m_query = parts.join(QStringLiteral(", "));
}

// proposalChanged is emitted only when a proposal was actually cleared.
void HandPlacement::asking()
{
    m_list.setCandidates({});
    m_answer = CandidateAnswer::Asking;
    const bool hadProposal = m_proposal.has_value();
    m_proposal.reset();
    m_chosen = -1;
    emit answerChanged();
    if (hadProposal)
        emit proposalChanged();
}

void HandPlacement::answered(CandidateAnswer answer, const QList<Candidate> &candidates)
{
    // Found with no candidates is turned into Failed, so the Found state set here always comes
    // with candidates.
    m_answer =
        answer == CandidateAnswer::Found && candidates.isEmpty() ? CandidateAnswer::Failed : answer;
    m_list.setCandidates(m_answer == CandidateAnswer::Found ? candidates : QList<Candidate>());
    emit answerChanged();
}

QString HandPlacement::answerText() const
{
    switch (m_answer) {
    case CandidateAnswer::None:
        return QStringLiteral("Kliknij „Szukaj” albo wskaż miejsce na mapie.");
    case CandidateAnswer::Asking:
        return QStringLiteral("Pytam geokoder…");
    case CandidateAnswer::Found:
        return QStringLiteral("Wybierz miejsce z listy albo kliknij na mapie.");
    case CandidateAnswer::NotFound:
        return QStringLiteral("Geokoder nie zna adresu „%1”. Popraw adres i szukaj ponownie "
                              "albo wskaż miejsce na mapie.")
            .arg(m_query);
    case CandidateAnswer::Failed:
        return QStringLiteral("Geokoder odpowiedział błędem. Spróbuj ponownie albo wskaż "
                              "miejsce na mapie.");
    case CandidateAnswer::Unreachable:
        return QStringLiteral("Usługa geokodowania nie odpowiada. Wskaż miejsce na mapie.");
    }
    return QString();
}

// A row out of range returns false and changes nothing.
bool HandPlacement::choose(int row)
{
    const QList<Candidate> &list = m_list.candidates();
    if (row < 0 || row >= list.size())
        return false;
    m_chosen = row;
    m_proposal = list.at(row).position;
    emit proposalChanged();
    return true;
}

void HandPlacement::pick(const LatLon &point)
{
    m_chosen = -1;
    const QList<Candidate> &list = m_list.candidates();
    // The loop does not stop at a match, so when several candidates share the point, the last of
    // them is chosen.
    for (int i = 0; i < list.size(); ++i)
        if (samePoint(list.at(i).position, point))
            m_chosen = i;
    m_proposal = point;
    emit proposalChanged();
}

QString originNotKeptText(const QString &partnerCode, const QString &path)
{
    return QStringLiteral("Położenie kontrahenta %1 zapisano, ale jego pochodzenia nie można "
                          "zapamiętać w %2.")
        .arg(partnerCode, path);
}

bool HandPlacement::save(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                         ProvenanceStore &store, bool *originRecorded)
{
    // With no proposal, nothing is written. After storing, the partner's own coordinates take the
    // stored six-decimal texts.
    if (!m_proposal)
        return false;
    const bool recorded = storePosition(query, attrIdN, attrIdE, store, m_partner.id,
                                        Source::HandPlaced, m_partner.address(), *m_proposal);
    if (originRecorded)
        *originRecorded = recorded;
    m_partner.latitude = coordinateText(m_proposal->latitude);
    m_partner.longitude = coordinateText(m_proposal->longitude);
    return true;
}

// Each partner appears only once, from its first finding. The old position comes from the stored
// texts, where a text that is not a number reads as 0.
void ProposalQueue::start(const QList<Finding> &findings)
{
    m_items.clear();
    m_stored.clear();
    m_at = 0;
    QSet<QString> seen;
    for (const Finding &f : findings) {
        if (seen.contains(f.partner.id))
            continue;
        seen.insert(f.partner.id);
        PositionProposal p;
        p.partner = f.partner;
        p.old = {f.partner.latitude.toDouble(), f.partner.longitude.toDouble()};
        m_items.append(p);
    }
}

void ProposalQueue::found(const LatLon &position, Source source)
{
    if (finished())
        return;
    // A later answer for the same partner replaces the earlier one.
    PositionProposal &p = m_items[m_at];
    p.asked = true;
    p.found = true;
    p.silent = false;
    p.fresh = position;
    p.source = source;
}

void ProposalQueue::notFound(bool silent)
{
    if (finished())
        return;
    m_items[m_at].asked = true;
    m_items[m_at].found = false;
    m_items[m_at].silent = silent;
}

bool ProposalQueue::save(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                         ProvenanceStore &store, bool *originRecorded)
{
    // Only a found proposal is stored. m_at moves on only after storePosition returns, so a throw
    // leaves the same proposal current.
    if (finished() || !current().found)
        return false;
    const PositionProposal &p = current();
    const bool recorded = storePosition(query, attrIdN, attrIdE, store, p.partner.id, p.source,
                                        p.partner.address(), p.fresh);
    if (originRecorded)
        *originRecorded = recorded;
    m_stored.append(p.partner.id);
    ++m_at;
    return true;
}

void ProposalQueue::skip()
{
    if (!finished())
        ++m_at;
}

QString ProposalQueue::text() const
{
    if (finished())
        return QString();
    const PositionProposal &p = current();
    // The second of three proposals reads " (2 z 3)".
    const QString of = QStringLiteral(" (%1 z %2)").arg(m_at + 1).arg(m_items.size());
    if (!p.asked)
        return QStringLiteral("%1: pytam geokoder…").arg(p.partner.code) + of;
    if (!p.found && p.silent)
        return QStringLiteral("%1: usługa geokodowania nie odpowiada; położenie zostaje.")
                   .arg(p.partner.code) +
               of;
    if (!p.found)
        return QStringLiteral("%1: geokoder nie znalazł adresu „%2”; położenie zostaje.")
                   .arg(p.partner.code, p.partner.address()) +
               of;
    QString form;
    // A position found from the full address gets no suffix.
    if (p.source == Source::GeocodedCity)
        form = QStringLiteral(", znalezione bez ulicy");
    else if (p.source == Source::GeocodedPostal)
        form = QStringLiteral(", znalezione po kodzie pocztowym");
    return QStringLiteral("%1: nowe położenie %2 od obecnego%3")
               .arg(p.partner.code, distanceText(p.km()), form) +
           of;
}

} // namespace review
