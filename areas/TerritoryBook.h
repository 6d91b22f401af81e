#pragma once

#include "areas/Territory.h"
#include "areas/TerritoryFile.h"

#include <QList>
#include <QString>

namespace areas
{

// The areas being worked on and their file: what the panel and the map's
// drawing change, each change saved at once. When the file changed on disk
// meanwhile, save() says so and keeps the changes; the caller asks the user
// to overwrite the file (save(true)) or to read it again (load(), the
// changes are dropped).
class TerritoryBook
{
  public:
    explicit TerritoryBook(const QString &path) : m_file(path) {}

    const QString &path() const { return m_file.path(); }
    const QList<Territory> &territories() const { return m_territories; }
    int indexOf(const QString &id) const;
    // True when there are changes not yet in the file.
    bool modified() const { return m_modified; }

    // Reads the file (a missing one gives no areas); the areas read replace
    // those held. False with `error` (and the areas held kept) when it
    // cannot be read.
    bool load(QString *error);
    TerritoryFile::SaveResult save(QString *error, bool overwrite = false);

    // A drawn area: "Obszar N" (the first N not taken), a colour of its own,
    // priority 0. Returns its id.
    QString add(const Shape &shape);
    // Areas imported from another file, after those held.
    void append(const QList<Territory> &territories);
    bool setShape(const QString &id, const Shape &shape);
    // Name (not empty), person, colour ("#rrggbb"), priority; false and
    // nothing changed when a value cannot be used or the id is unknown.
    bool setDetails(const QString &id, const QString &name, const QString &person,
                    const QString &color, double priority);
    bool remove(const QString &id);
    // Moves the area one place up (-1) or down (1) in the list: the order
    // decides between areas of the same priority.
    bool move(const QString &id, int step);

  private:
    TerritoryFile m_file;
    QList<Territory> m_territories;
    bool m_modified = false;
};

} // namespace areas
