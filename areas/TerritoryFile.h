#pragma once

#include "areas/Territory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace areas
{

// The area file ([Mapa] TerritoriesFile; a shared folder can hold a team's
// file). What was read is remembered (size, modification time and a hash of
// the content), so that a file someone else changed since is never
// overwritten unasked: save() then reports a conflict and the caller asks
// the user whether to overwrite it (save again with `overwrite`) or to read
// it again.
class TerritoryFile
{
  public:
    enum class SaveResult { Saved, Conflict, Failed };

    explicit TerritoryFile(const QString &path);

    // territories.geojson in the user's application-data folder.
    static QString defaultPath();
    // The path the settings give, or the default when they give none.
    static QString pathOr(const QString &configured);

    const QString &path() const { return m_path; }

    // Reads the file. A file that does not exist yet is no error: no areas
    // (and saving may create it). False with a Polish `error` naming the file
    // when it cannot be read or is not a valid area file.
    bool load(QList<Territory> *out, QString *error);

    // Writes the areas whole or not at all (QSaveFile). Unless `overwrite`,
    // a file that changed on disk since it was read or last saved (or that
    // appeared or vanished meanwhile) is left alone: Conflict. Failed with
    // `error` when it cannot be written.
    SaveResult save(const QList<Territory> &territories, QString *error, bool overwrite = false);

    // True when the file on disk is no longer what was read or written last.
    // A file whose size and time are the same is compared by content too:
    // copies over shared folders keep times, and some file systems count
    // time coarsely. A file only touched, with the same content, has not
    // changed: nothing in it would be lost.
    bool changedOnDisk() const;

  private:
    struct Stamp {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        QByteArray hash;
    };
    static Stamp stampOf(const QString &path, const QByteArray *content);

    QString m_path;
    // What was read or written last; before that, no file (so a file that
    // is there and was never read is not overwritten unasked either).
    Stamp m_known;
};

} // namespace areas
