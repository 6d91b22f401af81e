#pragma once

#include "tools/AddressLookup.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tools
{

// How one "Znajdz i Dodaj" lookup ended.
enum class LookupOutcome {
    Stored,      // found and stored
    NotStored,   // found, but the store failed or was declined
    NotFound,    // the geocoder knows no such place
    Unreachable, // the geocoder did not answer, or answered with an error
};

// The tools tab's line for a lookup that ended without a store.
QString lookupOutcomeText(LookupOutcome outcome, const QString &address);

// The automatic add's walk through a list of partners taken when it starts:
// each partner once, in the list's order; partners that already have a
// stored position are passed over when their turn comes. The window looks
// each partner up and records how it ended before it asks for the next one.
class AutoAddWalk
{
  public:
    explicit AutoAddWalk(QList<ToolsPartner> partners);

    // The next partner to look up, or nothing when every partner has had its
    // turn. `hasPosition` is asked for each partner in turn; those it says
    // have a position are counted as passed over. Nothing while the
    // previous partner's outcome has not been recorded.
    std::optional<ToolsPartner> next(const std::function<bool(const ToolsPartner &)> &hasPosition);
    // How the lookup of the partner last given by next() ended.
    void record(LookupOutcome outcome);

    bool waitingForOutcome() const { return m_waiting; }
    // Every partner has had its turn and its outcome is recorded.
    bool finished() const { return !m_waiting && m_next >= m_partners.size(); }
    int total() const { return int(m_partners.size()); }
    // The 1-based number of the partner last given by next().
    int position() const { return m_next; }

    int stored() const { return m_stored; }
    int notFound() const { return m_notFound + m_unreachable; }
    int unreachable() const { return m_unreachable; }
    int notStored() const { return m_notStored; }
    int passedOver() const { return m_passedOver; }

    // "Dodano: A, Nie znaleziono: N", followed by what else happened:
    // partners the geocoder did not answer for (among the not found), found
    // but not stored, and passed over for their stored position.
    QString summary() const;

  private:
    QList<ToolsPartner> m_partners;
    int m_next = 0;
    bool m_waiting = false;
    int m_stored = 0;
    int m_notFound = 0;
    int m_unreachable = 0;
    int m_notStored = 0;
    int m_passedOver = 0;
};

} // namespace tools
