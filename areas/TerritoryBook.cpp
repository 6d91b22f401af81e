/*
 * Holds the areas in memory with a modified flag and leaves reading and writing to TerritoryFile.
 * Each edit finds its area by id, changes the list and sets m_modified. Only load, or a save that
 * returns Saved, clears the flag, so after a Conflict or a Failed save the changes still count as
 * unsaved. Edits with an unknown id return false and change nothing.
 */
#include "areas/TerritoryBook.h"

#include <QSet>
#include <cmath>

namespace areas
{

int TerritoryBook::indexOf(const QString &id) const
{
    // Linear search; the first area with the id wins, and -1 means unknown.
    for (qsizetype i = 0; i < m_territories.size(); ++i)
        if (m_territories[i].id == id)
            return int(i);
    return -1;
}

bool TerritoryBook::load(QString *error)
{
    // Reading into a local list is what keeps the held areas when the file cannot be read.
    QList<Territory> read;
    if (!m_file.load(&read, error))
        return false;
    m_territories = read;
    m_modified = false;
    return true;
}

TerritoryFile::SaveResult TerritoryBook::save(QString *error, bool overwrite)
{
    const TerritoryFile::SaveResult result = m_file.save(m_territories, error, overwrite);
    if (result == TerritoryFile::SaveResult::Saved)
        m_modified = false;
    return result;
}

QString TerritoryBook::add(const Shape &shape)
{
    QSet<QString> names;
    QSet<QString> colors;
    for (const Territory &t : std::as_const(m_territories)) {
        names.insert(t.name);
        colors.insert(t.color.toLower());
    }
    Territory t;
    t.id = newTerritoryId();
    // Starts at the count plus one and skips names already taken. With "Obszar 1" and "Obszar 3"
    // held, n starts at 3, which is taken, and the new area is "Obszar 4".
    int n = int(m_territories.size()) + 1;
    while (names.contains(QStringLiteral("Obszar %1").arg(n)))
        ++n;
    t.name = QStringLiteral("Obszar %1").arg(n);
    // The first colour of the palette no area has, else the next in turn.
    t.color = defaultColor(int(m_territories.size()));
    // Held colours are compared in lower case, as the palette is written. With all ten in use, the
    // fallback above cycles the palette by count.
    for (int i = 0; i < 10; ++i)
        if (!colors.contains(defaultColor(i))) {
            t.color = defaultColor(i);
            break;
        }
    t.shape = shape;
    m_territories.append(t);
    m_modified = true;
    return t.id;
}

void TerritoryBook::append(const QList<Territory> &territories)
{
    // An empty import leaves the modified flag as it was.
    if (territories.isEmpty())
        return;
    m_territories += territories;
    m_modified = true;
}

bool TerritoryBook::setShape(const QString &id, const Shape &shape)
{
    const int i = indexOf(id);
    // An empty shape is refused.
    if (i < 0 || shape.isEmpty())
        return false;
    m_territories[i].shape = shape;
    m_modified = true;
    return true;
}

bool TerritoryBook::setDetails(const QString &id, const QString &name, const QString &person,
                               const QString &color, double priority)
{
    const int i = indexOf(id);
    if (i < 0 || name.trimmed().isEmpty() || !isColor(color) || !std::isfinite(priority))
        return false;
    Territory &t = m_territories[i];
    t.name = name.trimmed();
    t.person = person.trimmed();
    // The colour is stored in the case it was given; name and person are trimmed.
    t.color = color;
    t.priority = priority;
    m_modified = true;
    return true;
}

bool TerritoryBook::remove(const QString &id)
{
    const int i = indexOf(id);
    if (i < 0)
        return false;
    m_territories.removeAt(i);
    m_modified = true;
    return true;
}

bool TerritoryBook::move(const QString &id, int step)
{
    const int i = indexOf(id);
    // Only the sign of step counts: 5 moves one place down, and 0 also moves down. Either end of
    // the list refuses the move.
    const int to = i + (step < 0 ? -1 : 1);
    if (i < 0 || to < 0 || to >= m_territories.size())
        return false;
    m_territories.move(i, to);
    m_modified = true;
    return true;
}

} // namespace areas
