/*
 * Remembers geocoder answers per address in an in-memory hash and, when the file is open, in a
 * SQLite file as well. Lookups fall back to memory when the file is closed or has no row. The
 * constructor opens the file through openFile(), which turns away folders and other programs'
 * files or databases before SQLite touches them. A damaged cache of ours is renamed aside and a
 * fresh one opened. Any other failure leaves the object working from memory, with a notice text
 * for the user. Each object uses its own named Qt SQL connection, which closeFile() closes and
 * removes.
 */
#include "plot/GeocodeCache.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <QtEndian>

namespace plot
{

namespace
{

QString nextConnectionName()
{
    // A process-wide counter gives each cache object its own connection name, because Qt keys its
    // connections by name. The atomic increment keeps two threads from drawing the same number.
    static QAtomicInt serial;
    return QStringLiteral("zorvik-geocode-cache-%1").arg(serial.fetchAndAddRelaxed(1) + 1);
}

// Marks the file as this program's cache (SQLite's application_id): "ZKGC".
constexpr quint32 cacheApplicationId = 0x5A4B4743;
// How long a file another program holds is waited for.
constexpr int busyWaitMs = 2000;
// SQLite's result codes, as Qt's driver reports them.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADb = 26;

} // namespace

GeocodeCache::GeocodeCache(const QString &path)
    : m_path(path), m_connection(nextConnectionName()), m_memory(new QHash<QString, Entry>)
{
    // An empty path means memory only, with no notice.
    if (m_path.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(m_path);
    const Opening opening = openFile();
    if (opening == Opening::Open)
        return;
    // Whatever openFile got to, its connection is removed before the outcome is handled, so
    // setAside's second openFile can add the same connection name afresh.
    closeFile();
    switch (opening) {
    case Opening::Open:
        return;
    case Opening::Foreign:
        m_notice = QStringLiteral("Plik %1 nie jest pamięcią geokodowania tego programu "
                                  "(ustawienie GeocodeCacheFile); pozostawiono go bez zmian, a "
                                  "odpowiedzi geokodera zostaną zapamiętane tylko do końca tego "
                                  "nanoszenia.")
                       .arg(shown);
        return;
    case Opening::Busy:
        m_notice = QStringLiteral("Pamięć geokodowania %1 jest zajęta przez inny program; "
                                  "odpowiedzi geokodera zostaną zapamiętane tylko do końca tego "
                                  "nanoszenia.")
                       .arg(shown);
        return;
    case Opening::Damaged:
        // If renaming or reopening fails, the general notice below is used.
        if (setAside())
            return;
        break;
    case Opening::Failed:
        break;
    }
    // Foreign and Busy have already returned with their own notices, and a failed setAside clears
    // its notice. So only Failed and a Damaged file that could not be replaced reach this text.
    if (m_notice.isEmpty())
        m_notice = QStringLiteral("Nie można otworzyć pamięci geokodowania %1; odpowiedzi "
                                  "geokodera zostaną zapamiętane tylko do końca tego nanoszenia.")
                       .arg(shown);
}

GeocodeCache::~GeocodeCache()
{
    closeFile();
    delete m_memory;
}

QString GeocodeCache::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("geocode-cache.sqlite"));
}

bool GeocodeCache::setAside()
{
    // The file and its journal go aside together, renamed, never deleted:
    // a journal left behind would be read into the fresh cache, and one
    // deleted would be lost to whoever still holds it.
    const QString aside = m_path + QStringLiteral(".uszkodzony-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm")}) {
        // A journal file that is absent is skipped. If one exists but cannot be moved, the main
        // file stays in place and false is returned.
        if (QFileInfo::exists(m_path + suffix) && !QFile::rename(m_path + suffix, aside + suffix))
            return false;
    }
    if (!QFile::rename(m_path, aside))
        return false;
    // The notice is set before the reopen and cleared again if the fresh file cannot be opened, so
    // the constructor then falls back to its general notice.
    m_notice = QStringLiteral("Pamięć geokodowania %1 była uszkodzona; odłożono ją jako %2 "
                              "i założono nową.")
                   .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(aside));
    if (openFile() == Opening::Open)
        return true;
    closeFile();
    m_notice.clear();
    return false;
}

GeocodeCache::Opening GeocodeCache::openFile()
{
    const QFileInfo info(m_path);
    // What the file is, read before SQLite touches it: a folder, another
    // program's file or database is left exactly as it is.
    quint32 applicationId = 0;
    // A zero-length file counts as new, like a missing one, so SQLite may make it a database. A
    // folder counts as existing.
    const bool existing = info.exists() && (!info.isFile() || info.size() > 0);
    if (existing) {
        if (!info.isFile())
            return Opening::Foreign;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return Opening::Failed;
        const QByteArray header = file.read(100);
        // A non-empty file without the SQLite header belongs to another program and stays
        // untouched.
        if (!header.startsWith(QByteArray("SQLite format 3\0", 16)))
            return Opening::Foreign;
        // The application id is the big-endian 32-bit word at offset 68 of the SQLite header. A
        // header shorter than 72 bytes leaves it 0.
        if (header.size() >= 72)
            applicationId = qFromBigEndian<quint32>(header.constData() + 68);
        // A zero id may be an unmarked cache of ours, while any id other than ours is foreign.
        if (applicationId != 0 && applicationId != cacheApplicationId)
            return Opening::Foreign;
    } else {
        // The folder is made for a new file, and a failure here shows up when SQLite opens it.
        QDir().mkpath(info.absolutePath());
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // A file another program holds is waited for this long, then left.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyWaitMs));
    if (!db.open())
        return Opening::Failed;
    auto failure = [applicationId](const QSqlError &error) {
        // Only the low byte is compared, because SQLite's extended codes keep the primary code
        // there. For example, 5 + 256 masks to 5, busy.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        if (code == sqliteBusy || code == sqliteLocked)
            return Opening::Busy;
        if (code == sqliteCorrupt || code == sqliteNotADb)
            return applicationId == cacheApplicationId ? Opening::Damaged : Opening::Foreign;
        return Opening::Failed;
    };
    // The first statement reads the file: a damaged one fails here.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select type, name from sqlite_master")))
        return failure(q.lastError());
    QStringList objects;
    while (q.next())
        objects << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    // objects lists every schema entry as "type name". An empty list means a new database, which
    // gets the table below.
    if (applicationId == 0 && !objects.isEmpty()) {
        // A cache of an earlier version has no mark of its own: it is the
        // one table of ours and nothing else.
        if (objects != QStringList{QStringLiteral("table answers"),
                                   QStringLiteral("index sqlite_autoindex_answers_1")} &&
            objects != QStringList{QStringLiteral("table answers")})
            return Opening::Foreign;
        // Reading one row probes the columns. A table with other columns fails here and counts as
        // foreign unless the file is merely busy.
        if (!q.exec(QStringLiteral("select address, found, latitude, longitude, answered "
                                   "from answers limit 1"))) {
            const Opening why = failure(q.lastError());
            return why == Opening::Busy ? why : Opening::Foreign;
        }
    }
    // quick_check answers a single row "ok" when it finds nothing wrong. Anything else makes a
    // file of ours, or an unmarked one, damaged.
    if (!q.exec(QStringLiteral("pragma quick_check")))
        return failure(q.lastError());
    if (!q.next() || q.value(0).toString() != QLatin1String("ok"))
        return applicationId == cacheApplicationId || applicationId == 0 ? Opening::Damaged
                                                                         : Opening::Foreign;
    q.finish();
    if (objects.isEmpty() && !q.exec(QStringLiteral("create table answers ("
                                                    "address text primary key not null, "
                                                    "found integer not null, "
                                                    "latitude text, longitude text, "
                                                    "answered text not null)")))
        return failure(q.lastError());
    // A new or unmarked cache gets our mark, so later opens recognise it by the header alone.
    if (applicationId != cacheApplicationId &&
        !q.exec(QStringLiteral("pragma application_id = %1").arg(qint32(cacheApplicationId))))
        return failure(q.lastError());
    // Each answer is one transaction in the write-ahead log: a crash keeps
    // every answer committed before it.
    if (!q.exec(QStringLiteral("pragma journal_mode=wal")))
        return failure(q.lastError());
    q.finish();
    // synchronous=normal avoids a sync on every commit in WAL mode, and a program crash still
    // keeps the committed answers.
    if (!q.exec(QStringLiteral("pragma synchronous=normal")))
        return failure(q.lastError());
    // m_open is set only after every step has succeeded. Every earlier return leaves it false, and
    // the constructor then closes the connection.
    m_open = true;
    return Opening::Open;
}

void GeocodeCache::closeFile()
{
    // The flag is cleared first, so lookups and writes go to memory from here on.
    m_open = false;
    if (QSqlDatabase::contains(m_connection)) {
        // Passing false looks the connection up without opening it again.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

GeocodeCache::Entry GeocodeCache::lookup(const QString &address) const
{
    // A closed file answers from memory alone.
    if (!m_open)
        return m_memory->value(address);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "select found, latitude, longitude, answered from answers where address = ?"));
    q.addBindValue(address);
    Entry e;
    // A failed query or a missing row falls back to memory, which holds this run's answers even
    // when their file write failed.
    if (!q.exec() || !q.next())
        return m_memory->value(address);
    e.known = true;
    e.found = q.value(0).toInt() != 0;
    e.latitude = q.value(1).toString();
    e.longitude = q.value(2).toString();
    e.answered = QDateTime::fromString(q.value(3).toString(), Qt::ISODate);
    // A row whose answer time cannot be read counts as unknown, without falling back to memory.
    if (!e.answered.isValid())
        return Entry{};
    return e;
}

QHash<QString, QPair<QString, QString>> GeocodeCache::foundPositions() const
{
    QHash<QString, QPair<QString, QString>> found;
    if (m_open) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral(
                "select address, latitude, longitude from answers where found <> 0"))) {
            while (q.next())
                found.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString()});
        }
    }
    // Memory entries go in after the file's rows, so for the same address this run's found answer
    // replaces the stored one. Not-found entries add nothing.
    for (auto it = m_memory->cbegin(); it != m_memory->cend(); ++it) {
        if (it->found)
            found.insert(it.key(), {it->latitude, it->longitude});
    }
    return found;
}

void GeocodeCache::remember(const QString &address, const Entry &entry)
{
    // Memory is written first, whatever happens to the file, so lookup can fall back to it for the
    // rest of the run.
    m_memory->insert(address, entry);
    if (!m_open)
        return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("insert or replace into answers (address, found, latitude, "
                             "longitude, answered) values (?, ?, ?, ?, ?)"));
    q.addBindValue(address);
    q.addBindValue(entry.found ? 1 : 0);
    q.addBindValue(entry.latitude);
    q.addBindValue(entry.longitude);
    // The answer time is stored as UTC ISO text, which lookup parses back with Qt::ISODate.
    q.addBindValue(entry.answered.toUTC().toString(Qt::ISODate));
    // A failed write (disk full, the file taken away) costs only the memory
    // of this answer beyond the run.
    q.exec();
}

void GeocodeCache::rememberFound(const QString &address, const QString &latitude,
                                 const QString &longitude, const QDateTime &when)
{
    // The time is kept in UTC in memory too, matching the file.
    remember(address, Entry{true, true, latitude, longitude, when.toUTC()});
}

void GeocodeCache::rememberNotFound(const QString &address, const QDateTime &when)
{
    // Not-found answers keep null coordinates, and foundPositions leaves them out.
    remember(address, Entry{true, false, QString(), QString(), when.toUTC()});
}

} // namespace plot
