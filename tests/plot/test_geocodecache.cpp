// The remembered geocoder answers: what one connection writes another reads
// at once (each answer is committed on its own), and a file that is no sound
// cache is set aside for a fresh one, while any other file is left alone.

#include "plot/GeocodeCache.h"
#include "tests/support/DbTestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSqlError>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using plot::GeocodeCache;

namespace
{

// Every file under `path` with its size and content hash: what "left as it
// is" means.
QStringList snapshot(const QString &path)
{
    // Lists every entry under path, hidden ones and subfolders included, as its relative path.
    // Readable files also get a SHA-1 of their bytes, so any change in content shows up.
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        QFile f(name);
        QString line = QDir(path).relativeFilePath(name);
        if (QFileInfo(name).isFile() && f.open(QIODevice::ReadOnly))
            line += QLatin1Char(' ') +
                    QString::fromLatin1(
                        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        entries << line;
    }
    // Sorting makes the list independent of the order in which the iterator walks the folder.
    entries.sort();
    return entries;
}

// The bytes of a sound cache with a few answers.
QByteArray soundCacheBytes()
{
    // The cache is made in a temporary folder and filled with 200 not-found answers. The inner
    // scope ends the cache object before its file is read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.sqlite"));
    {
        GeocodeCache cache(path);
        for (int i = 0; i < 200; ++i)
            cache.rememberNotFound(QStringLiteral("\"%1\"").arg(i, 5, 10, QLatin1Char('0')));
    }
    QFile f(path);
    // If the file cannot be opened, an empty array is returned.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class GeocodeCacheTest : public QObject
{
    Q_OBJECT
  private slots:
    void answersAreCommittedOneByOne()
    {
        QTemporaryDir dir;
        // The sub folder does not exist yet, and the cache is still expected to open, so the
        // path's folders are made for it.
        const QString path = dir.filePath(QStringLiteral("sub/cache.sqlite"));
        GeocodeCache writer(path);
        QVERIFY(writer.isOpen());
        QVERIFY(writer.notice().isEmpty());
        // A fixed UTC time lets the stored time be compared exactly on the way back.
        const QDateTime when = QDateTime(QDate(2026, 11, 2), QTime(10, 0), Qt::UTC);
        writer.rememberFound(QStringLiteral("\"00-001, Warszawa\""), QStringLiteral("52.23"),
                             QStringLiteral("21.01"), when);
        writer.rememberNotFound(QStringLiteral("\"99-999\""), when);

        // Read through a connection of its own while the writer stays open.
        const GeocodeCache reader(path);
        const GeocodeCache::Entry found = reader.lookup(QStringLiteral("\"00-001, Warszawa\""));
        QVERIFY(found.known && found.found);
        QCOMPARE(found.latitude, QStringLiteral("52.23"));
        QCOMPARE(found.longitude, QStringLiteral("21.01"));
        QCOMPARE(found.answered, when);
        const GeocodeCache::Entry missing = reader.lookup(QStringLiteral("\"99-999\""));
        QVERIFY(missing.known && !missing.found);
        QCOMPARE(missing.answered, when);
        // An address never stored reads as unknown, not as not found.
        QVERIFY(!reader.lookup(QStringLiteral("\"00-002\"")).known);
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A file of ours (SQLite's mark of the program at byte 68) that
        // SQLite cannot read.
        QByteArray cut = QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\x7f');
        cut.replace(68, 4, QByteArray("ZKGC"));
        QTest::newRow("cut short") << cut;
        // Every 7th byte from offset 100 is overwritten. The first 100 bytes, with the mark, stay
        // intact, so the file still counts as this program's cache.
        QByteArray scrambled = soundCacheBytes();
        for (int i = 100; i < scrambled.size(); i += 7)
            scrambled[i] = char(0xA5);
        QTest::newRow("pages scrambled") << scrambled;
    }
    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // The damaged bytes are kept, to be compared with the copy that gets set aside.
        const QByteArray before = original.readAll();
        original.close();

        GeocodeCache cache(path);
        QVERIFY(cache.isOpen());
        QVERIFY(!cache.notice().isEmpty());
        // Exactly one file named cache.sqlite.uszkodzony-* must appear, and the notice names it.
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("cache.sqlite.uszkodzony-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(cache.notice().contains(aside[0]));
        QFile kept(dir.filePath(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        // The fresh cache works.
        cache.rememberNotFound(QStringLiteral("\"99-999\""));
        // A new object on the original path finds the answer, so a fresh cache now sits where the
        // damaged one was.
        QVERIFY(GeocodeCache(path).lookup(QStringLiteral("\"99-999\"")).known);
    }

    // GeocodeCacheFile may name anything: what is not this program's cache
    // (nor a file yet to be made) is left exactly as it is, and the answers
    // last this run only.
    void foreignFileIsLeftAlone_data()
    {
        // Each row makes at path something that is not this program's cache.
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("text file") << "text";
        QTest::newRow("database with a table of that name") << "answers table";
        QTest::newRow("the company database") << "company";
        QTest::newRow("another program's database") << "application id";
    }
    void foreignFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The same path serves as a folder with a file inside in one row, and as a single file in
        // the others.
        const QString path = dir.filePath(QStringLiteral("Dokumenty"));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
            QFile f(path + QStringLiteral("/umowa.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("umowa");
        } else if (kind == QLatin1String("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("to nie jest baza danych\n").repeated(200));
        } else if (kind == QLatin1String("company")) {
            // A copy of the company database schema, made by the test support code.
            QVERIFY(QFile::copy(testsupport::createSchemaFile(), path));
        } else {
            // A named connection keeps it apart from the default one. It is removed below once
            // every handle is gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The "answers table" row makes an answers table with the wrong columns. The
            // "application id" row makes the right columns but sets an application id other than
            // the program's mark.
            QVERIFY(q.exec(kind == QLatin1String("answers table")
                               ? QStringLiteral("create table answers (x integer)")
                               : QStringLiteral("create table answers (address text primary key "
                                                "not null, found integer not null, latitude text, "
                                                "longitude text, answered text not null)")));
            if (kind == QLatin1String("application id"))
                QVERIFY(q.exec(QStringLiteral("pragma application_id = 1234")));
            // Finishing the query, closing, and dropping the last handle must all come before
            // removeDatabase, which expects the connection to be out of use.
            q.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        const QStringList before = snapshot(dir.path());

        GeocodeCache cache(path);
        // The file is not opened. The notice names the path in native form and says the file was
        // left unchanged.
        QVERIFY(!cache.isOpen());
        QVERIFY2(cache.notice().contains(QDir::toNativeSeparators(path)),
                 qPrintable(cache.notice()));
        QVERIFY(cache.notice().contains(QStringLiteral("pozostawiono go bez zmian")));
        QCOMPARE(snapshot(dir.path()), before);
        // This run still remembers.
        cache.rememberNotFound(QStringLiteral("\"99-999\""));
        QVERIFY(cache.lookup(QStringLiteral("\"99-999\"")).known);
        QCOMPARE(snapshot(dir.path()), before);
    }

    // A cache of an earlier version (no mark of its own) is kept and marked.
    void earlierCacheIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
        {
            // The same table with no application id set, as an earlier version of the cache would
            // have written it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "earlier");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table answers (address text primary key not "
                                          "null, found integer not null, latitude text, "
                                          "longitude text, answered text not null)")));
            QVERIFY(q.exec(QStringLiteral("insert into answers values ('\"00-001\"', 1, '52.2', "
                                          "'21.0', '2026-11-02T10:00:00Z')")));
            q.finish();
            db.close();
        }
        // Called after db has left its scope, so no handle to the connection remains.
        QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
        {
            GeocodeCache cache(path);
            QVERIFY(cache.isOpen());
            QVERIFY(cache.notice().isEmpty());
            QCOMPARE(cache.lookup(QStringLiteral("\"00-001\"")).latitude, QStringLiteral("52.2"));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Bytes 68 to 71 now hold the mark, written when the earlier cache was opened.
        QCOMPARE(f.read(72).mid(68), QByteArray("ZKGC"));
    }

    // Another program holding the cache (a second copy of this one on a
    // shared file, a backup tool) is waited for a while, then left alone:
    // the file and its journal stay, the holder goes on, and this run
    // remembers its answers in memory.
    void heldFileIsLeftToItsHolder_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("write-ahead log, exclusive locking") << "wal";
        QTest::newRow("rollback journal, exclusive transaction") << "delete";
    }
    void heldFileIsLeftToItsHolder()
    {
        QFETCH(QString, journal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
        // The temporary object writes one answer and is destroyed at the end of this statement,
        // leaving a sound cache on disk.
        GeocodeCache(path).rememberNotFound(QStringLiteral("\"11-111\""));
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            // The holder chooses its journal mode, takes exclusive locking, begins an exclusive
            // transaction, and inserts a row it has not yet committed.
            QVERIFY(q.exec(QStringLiteral("pragma journal_mode=") + journal));
            q.finish();
            QVERIFY(q.exec(QStringLiteral("pragma locking_mode=exclusive")));
            q.finish();
            QVERIFY(q.exec(QStringLiteral("begin exclusive")));
            QVERIFY(q.exec(QStringLiteral("insert into answers values ('\"22-222\"', 0, null, "
                                          "null, '2026-11-02T10:00:00Z')")));
            // The list of files, journal files included, must be the same after the cache gives
            // up.
            const QStringList before = QDir(dir.path()).entryList(QDir::Files);

            // The constructor waits for the lock and then gives up. The notice must contain
            // "zajęta", and the answers go to memory.
            GeocodeCache cache(path);
            QVERIFY(!cache.isOpen());
            QVERIFY2(cache.notice().contains(QStringLiteral("zajęta")), qPrintable(cache.notice()));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
            cache.rememberNotFound(QStringLiteral("\"33-333\""));
            QVERIFY(cache.lookup(QStringLiteral("\"33-333\"")).known);

            // The holder goes on undisturbed.
            QVERIFY2(q.exec(QStringLiteral("insert into answers values ('\"44-444\"', 0, null, "
                                           "null, '2026-11-02T10:00:00Z')")),
                     qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("commit")));
            q.finish();
            holder.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // Once the holder has committed and closed, the file opens. The seeded answer and both of
        // the holder's rows are there; 33-333 lived in memory only and is not checked.
        GeocodeCache later(path);
        QVERIFY(later.isOpen());
        for (const char *address : {"\"11-111\"", "\"22-222\"", "\"44-444\""})
            QVERIFY(later.lookup(QString::fromLatin1(address)).known);
    }
};

QTEST_MAIN(GeocodeCacheTest)
#include "test_geocodecache.moc"
