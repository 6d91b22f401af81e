/*
 * Implements the automatic add's bookkeeping and the tools tab's outcome lines. next() hands out
 * one partner at a time and sets the waiting mark; record() clears it and counts the outcome;
 * summary() reports the counts. The two calls must alternate: next() gives nothing while waiting,
 * and record() without a pending partner is ignored, so no outcome is counted twice.
 */
#include "tools/AutoAddWalk.h"

namespace tools
{

QString lookupOutcomeText(LookupOutcome outcome, const QString &address)
{
    switch (outcome) {
    case LookupOutcome::NotFound:
        // A blank or whitespace-only address gets its own line instead of quoting an empty text.
        if (address.trimmed().isEmpty())
            return QStringLiteral("Brak adresu do wyszukania.");
        return QStringLiteral("Nie znaleziono adresu „%1”.").arg(address);
    case LookupOutcome::Unreachable:
        return QStringLiteral("Usługa geokodowania nie odpowiada.");
    case LookupOutcome::NotStored:
        return QStringLiteral("Nie zapisano położenia.");
    case LookupOutcome::Stored:
        // Stored leaves the switch and takes the success line below.
        break;
    }
    return QStringLiteral("Zapisano położenie.");
}

AutoAddWalk::AutoAddWalk(QList<ToolsPartner> partners) : m_partners(std::move(partners)) {}

std::optional<ToolsPartner>
AutoAddWalk::next(const std::function<bool(const ToolsPartner &)> &hasPosition)
{
    if (m_waiting)
        return std::nullopt;
    while (m_next < m_partners.size()) {
        const ToolsPartner &partner = m_partners.at(m_next++);
        // With an empty function nothing is passed over. m_next has already moved past this
        // partner, so a passed-over partner is never offered again.
        if (hasPosition && hasPosition(partner)) {
            ++m_passedOver;
            continue;
        }
        m_waiting = true;
        return partner;
    }
    return std::nullopt;
}

void AutoAddWalk::record(LookupOutcome outcome)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    switch (outcome) {
    case LookupOutcome::Stored:
        ++m_stored;
        break;
    case LookupOutcome::NotStored:
        ++m_notStored;
        break;
    case LookupOutcome::NotFound:
        ++m_notFound;
        break;
    case LookupOutcome::Unreachable:
        ++m_unreachable;
        break;
    }
}

QString AutoAddWalk::summary() const
{
    // notFound() already includes the unreachable ones, so the bracket below is part of N. For
    // example, 2 not found and 1 unreachable gives "Nie znaleziono: 3 (... nie odpowiedziała: 1)".
    QString text = QStringLiteral("Dodano: %1, Nie znaleziono: %2").arg(m_stored).arg(notFound());
    if (m_unreachable > 0)
        text += QStringLiteral(" (usługa geokodowania nie odpowiedziała: %1)").arg(m_unreachable);
    if (m_notStored > 0)
        text += QStringLiteral(", Nie zapisano: %1").arg(m_notStored);
    if (m_passedOver > 0)
        text += QStringLiteral(", Pominięto (mają już położenie): %1").arg(m_passedOver);
    return text;
}

} // namespace tools
