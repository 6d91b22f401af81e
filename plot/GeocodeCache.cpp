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
#include <cstdio>

namespace plot
{

namespace
{

QString nextConnectionName()
{
    static QAtomicInt serial;
    return QStringLiteral("zorvik-geocode-cache-%1").arg(serial.fetchAndAddRelaxed(1) + 1);
}

void warn(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool exec(QSqlDatabase &db, const QString &sql, QString *result = nullptr)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return false;
    if (result)
        *result = q.next() ? q.value(0).toString() : QString();
    return true;
}

} // namespace

GeocodeCache::GeocodeCache(const QString &path)
    : m_path(path), m_connection(nextConnectionName()), m_memory(new QHash<QString, Entry>)
{
    if (openFile())
        return;
    // Whatever the file holds, it is no cache we can use: it goes aside, and
    // the run starts a fresh one.
    closeFile();
    if (QFileInfo::exists(m_path)) {
        const QString aside =
            m_path + QStringLiteral(".uszkodzony-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        if (QFile::rename(m_path, aside)) {
            m_notice = QStringLiteral("Pamięć geokodowania %1 była uszkodzona; odłożono ją jako %2 "
                                      "i założono nową.")
                           .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(aside));
            if (openFile()) {
                warn(m_notice);
                return;
            }
            closeFile();
        }
    }
    m_notice = QStringLiteral("Nie można otworzyć pamięci geokodowania %1; odpowiedzi geokodera "
                              "zostaną zapamiętane tylko do końca tego nanoszenia.")
                   .arg(QDir::toNativeSeparators(m_path));
    warn(m_notice);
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

bool GeocodeCache::openFile()
{
    if (m_path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return false;
    QString check;
    // The first statement reads the file: a file that is no database fails here.
    if (!exec(db, QStringLiteral("pragma quick_check"), &check) || check != QLatin1String("ok"))
        return false;
    // A table of that name that is not ours leaves the file as it is.
    QString tables;
    if (!exec(db,
              QStringLiteral("select count(*) from sqlite_master where type = 'table' and "
                             "name = 'answers'"),
              &tables))
        return false;
    if (tables != QLatin1String("0")) {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("select address, found, latitude, longitude, answered "
                                       "from answers limit 1")))
            return false;
    } else if (!exec(db, QStringLiteral("create table answers ("
                                        "address text primary key not null, "
                                        "found integer not null, "
                                        "latitude text, longitude text, "
                                        "answered text not null)"))) {
        return false;
    }
    // Each answer is one transaction in the write-ahead log: a crash keeps
    // every answer committed before it.
    if (!exec(db, QStringLiteral("pragma journal_mode=wal")) ||
        !exec(db, QStringLiteral("pragma synchronous=normal")))
        return false;
    m_open = true;
    return true;
}

void GeocodeCache::closeFile()
{
    m_open = false;
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

GeocodeCache::Entry GeocodeCache::lookup(const QString &address) const
{
    if (!m_open)
        return m_memory->value(address);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "select found, latitude, longitude, answered from answers where address = ?"));
    q.addBindValue(address);
    Entry e;
    if (!q.exec() || !q.next())
        return m_memory->value(address);
    e.known = true;
    e.found = q.value(0).toInt() != 0;
    e.latitude = q.value(1).toString();
    e.longitude = q.value(2).toString();
    e.answered = QDateTime::fromString(q.value(3).toString(), Qt::ISODate);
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
    for (auto it = m_memory->cbegin(); it != m_memory->cend(); ++it) {
        if (it->found)
            found.insert(it.key(), {it->latitude, it->longitude});
    }
    return found;
}

void GeocodeCache::remember(const QString &address, const Entry &entry)
{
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
    q.addBindValue(entry.answered.toUTC().toString(Qt::ISODate));
    // A failed write (disk full, the file taken away) costs only the memory
    // of this answer beyond the run.
    q.exec();
}

void GeocodeCache::rememberFound(const QString &address, const QString &latitude,
                                 const QString &longitude, const QDateTime &when)
{
    remember(address, Entry{true, true, latitude, longitude, when.toUTC()});
}

void GeocodeCache::rememberNotFound(const QString &address, const QDateTime &when)
{
    remember(address, Entry{true, false, QString(), QString(), when.toUTC()});
}

} // namespace plot
