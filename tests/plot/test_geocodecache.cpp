// The remembered geocoder answers: what one connection writes another reads
// at once (each answer is committed on its own), and a file that is no sound
// cache is set aside for a fresh one.

#include "plot/GeocodeCache.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using plot::GeocodeCache;

class GeocodeCacheTest : public QObject
{
    Q_OBJECT
  private slots:
    void answersAreCommittedOneByOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/cache.sqlite"));
        GeocodeCache writer(path);
        QVERIFY(writer.isOpen());
        QVERIFY(writer.notice().isEmpty());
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
        QVERIFY(!reader.lookup(QStringLiteral("\"00-002\"")).known);
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no database") << QByteArray("to nie jest baza danych\n").repeated(200);
        QTest::newRow("cut short") << QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\x7f');
        QTest::newRow("another table") << QByteArray();
    }
    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
        if (content.isEmpty()) {
            // A sound database whose table is not ours.
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table answers (x integer)")));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();

        GeocodeCache cache(path);
        QVERIFY(cache.isOpen());
        QVERIFY(!cache.notice().isEmpty());
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("cache.sqlite.uszkodzony-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(cache.notice().contains(aside[0]));
        QFile kept(dir.filePath(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        // The fresh cache works.
        cache.rememberNotFound(QStringLiteral("\"99-999\""));
        QVERIFY(GeocodeCache(path).lookup(QStringLiteral("\"99-999\"")).known);
    }
};

QTEST_MAIN(GeocodeCacheTest)
#include "test_geocodecache.moc"
