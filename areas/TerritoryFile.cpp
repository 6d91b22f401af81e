/*
 * Reads and writes the area file and keeps a Stamp of what was last read or written, so that save
 * can tell when another writer changed the file. load stamps the bytes it parsed and save stamps
 * the bytes it wrote. changedOnDisk compares the file with that stamp by existence, size and a
 * SHA-256 hash of the content. save checks twice, before writing and again just before the
 * QSaveFile is committed, so a conflict found at either point leaves the file on disk as it was.
 */
#include "areas/TerritoryFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace areas
{

namespace
{
QByteArray hashOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

TerritoryFile::TerritoryFile(const QString &path) : m_path(path) {}

QString TerritoryFile::defaultPath()
{
    // The folder follows the application name, so this should be called after the application
    // names are set.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("territories.geojson"));
}

QString TerritoryFile::pathOr(const QString &configured)
{
    // A path of only spaces counts as none; any other path is returned untrimmed.
    return configured.trimmed().isEmpty() ? defaultPath() : configured;
}

TerritoryFile::Stamp TerritoryFile::stampOf(const QString &path, const QByteArray *content)
{
    Stamp s;
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    s.exists = true;
    s.size = info.size();
    s.modified = info.lastModified();
    // With content given, the stamp hashes exactly the bytes parsed or written, not a second read.
    // A file that cannot be opened leaves the hash empty.
    if (content) {
        s.hash = hashOf(*content);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            s.hash = hashOf(file.readAll());
    }
    return s;
}

bool TerritoryFile::load(QList<Territory> *out, QString *error)
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        out->clear();
        // Stamped as no file, so a file that appears later counts as a change.
        m_known = Stamp();
        return true;
    }
    QFile file(m_path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Nie można odczytać pliku obszarów %1: %2.")
                     .arg(shown(m_path),
                          info.isDir() ? QStringLiteral("to jest folder") : file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Nie można odczytać pliku obszarów %1: %2.")
                     .arg(shown(m_path), file.errorString());
        return false;
    }
    file.close();
    // On a read or parse failure the earlier stamp is kept.
    if (!readTerritories(content, shown(m_path), out, error))
        return false;
    m_known = stampOf(m_path, &content);
    return true;
}

bool TerritoryFile::changedOnDisk() const
{
    const QFileInfo info(m_path);
    if (info.exists() != m_known.exists)
        return true;
    if (!info.exists())
        return false;
    // A different size means a change without reading the content; equal sizes fall through to the
    // hash.
    if (info.size() != m_known.size)
        return true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // what it holds cannot be told: better asked than lost
    return hashOf(file.readAll()) != m_known.hash;
}

TerritoryFile::SaveResult TerritoryFile::save(const QList<Territory> &territories, QString *error,
                                              bool overwrite)
{
    if (!overwrite && changedOnDisk())
        return SaveResult::Conflict;
    const QByteArray data = territoriesJson(territories);
    // Creates the folder on the first save to the default path; if this fails, opening the file
    // below fails and reports it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    auto fail = [&]() {
        *error = QStringLiteral("Nie można zapisać pliku obszarów %1: %2.")
                     .arg(shown(m_path), file.errorString());
        // Cancelling makes the commit below discard the temporary file, so the old file stays
        // whole.
        file.cancelWriting();
        return SaveResult::Failed;
    };
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return fail();
    // Checked again just before the file is replaced: someone may have saved
    // it while this was written.
    if (!overwrite && changedOnDisk()) {
        file.cancelWriting();
        return SaveResult::Conflict;
    }
    // The target is replaced only here; if the commit fails, the old file remains.
    if (!file.commit())
        return fail();
    // Stamped from the bytes written, so the next save compares against this program's own write.
    m_known = stampOf(m_path, &data);
    return SaveResult::Saved;
}

} // namespace areas
