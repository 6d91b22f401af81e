// The plot run's reading threads against a real SQLite file: the items come
// whole and in the query's order across many hand-overs, a second connection
// that cannot be made leaves the reading to the program's own, and an error
// of the query reaches the caller.

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "map/ScriptText.h"
#include "plot/PlotFeed.h"
#include "tests/support/DbTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

namespace
{

// Partners K0002 .. K1001 (ids 2 .. 1001), every even one with a stored
// position; the odd ones have none.
QString createFile()
{
    const QString path = testsupport::createSchemaFile();
    testsupport::sqliteExec(
        path, QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
                  "INSERT INTO kontrahenci (Knt_KntId, Knt_Kod, Knt_Nazwa1, Knt_KodPocztowy, "
                  "Knt_Miasto, Knt_Ulica, Knt_NrDomu, Knt_Rodzaj_Odbiorca, "
                  "Knt_Rodzaj_Konkurencja) SELECT i, printf('K%04d', i), 'Firma ' || i, "
                  "'00-001', 'Warszawa', 'Długa', i, 1, 0 FROM n"));
    const int n = testsupport::addDefinition(path, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(path, QStringLiteral("KVX_E"));
    for (const auto &[definition, value] : {std::pair{n, "52."}, std::pair{e, "21."}})
        testsupport::sqliteExec(
            path,
            QStringLiteral("INSERT INTO kntatrybuty (KnA_DeAId, KnA_PodmiotTyp, KnA_PodmiotId, "
                           "KnA_WartoscTxt) SELECT ?, 1, Knt_KntId, ? || Knt_KntId "
                           "FROM kontrahenci WHERE Knt_KntId % 2 = 0"),
            {definition, QString::fromLatin1(value)});
    return path;
}

// Takes every item, the caller's way: waiting for more while there are none.
std::vector<plot::PlotItem> drain(plot::PlotFeed &feed)
{
    std::vector<plot::PlotItem> items;
    const QDeadlineTimer deadline(20000);
    while (!feed.atEnd() && !deadline.hasExpired()) {
        feed.waitUntilReady(100);
        feed.take(items);
    }
    return items;
}

} // namespace

class PlotFeedTest : public QObject
{
    Q_OBJECT
  private slots:
    // A stored coordinate reads as Qt reads it (a decimal comma as a point),
    // on the quick path for plain numbers and on Qt's for the rest.
    void coordinateValueAsQtReadsIt_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t : {"52.2296756",
                              " 21.0122287 ",
                              "52,5",
                              "-33.5",
                              "0",
                              "180",
                              "0.1000000000000000055511151231257827",
                              "49.99999999999999999",
                              "+1.5",
                              "1e3",
                              "1E-2",
                              "",
                              "  ",
                              "abc",
                              "1,234,5",
                              "1.2.3",
                              "-",
                              ".5",
                              "5.",
                              "--1",
                              "12345678901234567890123456789012345",
                              "\t54.35205\n",
                              "٣"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void coordinateValueAsQtReadsIt()
    {
        QFETCH(QString, text);
        const double expected = QString(text).replace(u',', u'.').trimmed().toDouble();
        const double value = plot::coordinateValue(text);
        QVERIFY2(value == expected || (qIsNaN(value) && qIsNaN(expected)),
                 qPrintable(
                     QStringLiteral("%1 != %2").arg(value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
    }

    void itemsInOrder_data()
    {
        QTest::addColumn<bool>("secondConnection");
        QTest::newRow("read on threads of their own") << true;
        // The file is gone for a new connection (as when a server allows one
        // login only); the program's connection still has it open.
        QTest::newRow("read through the program's connection") << false;
    }
    void itemsInOrder()
    {
        QFETCH(bool, secondConnection);
        const QString path = createFile();
        db::Connection connection;
        connection.setParams(testsupport::sqliteParams(path));
        connection.open();
        if (!secondConnection)
            QVERIFY(QFile::remove(path));

        plot::PlotFeed feed(connection, db::sql::plotQuery(QStringLiteral("0"), QString()));
        // K0010 was found only with its postal code and town: drawn as such.
        plot::KnownPositions known;
        known.insert(QStringLiteral("\"00-001, Warszawa\""),
                     {QStringLiteral("52.10"), QStringLiteral("21.10")});
        feed.setKnownPositions(known);
        const std::vector<plot::PlotItem> items = drain(feed);

        QVERIFY(feed.atEnd());
        QCOMPARE(int(items.size()), 1001); // the office and the thousand
        QCOMPARE(feed.rowCount(), 1001);
        QVERIFY(items.front().currentLine.startsWith(QLatin1String("AKTUALNY(KVX): ")));
        for (int i = 1; i < 1001; ++i) {
            const plot::PlotItem &item = items.at(size_t(i));
            const int id = i + 1;
            const QString code = QStringLiteral("K%1").arg(id, 4, 10, QLatin1Char('0'));
            QCOMPARE(item.stored, id % 2 == 0);
            QCOMPARE(item.placed, id % 2 == 0);
            if (!item.stored) {
                QCOMPARE(item.row.code, code);
                QVERIFY(item.currentLine.isEmpty());
                QVERIFY(item.marker.text.head.isEmpty());
                continue;
            }
            // A placed partner needs no row any more: its line and marker are made.
            QVERIFY(item.row.code.isEmpty());
            QCOMPARE(
                item.currentLine,
                QStringLiteral("AKTUALNY(%1): \"00-001, Długa %2, Warszawa\"").arg(code).arg(id));
            QCOMPARE(item.marker.n, QStringLiteral("52.%1").arg(id));
            QCOMPARE(item.marker.approximate, id == 10);
            const webmap::MarkerText text = webmap::storedMarkerText(
                item.marker.n, item.marker.e, item.marker.markerCode, item.marker.description);
            QCOMPARE(item.marker.text.head, text.head);
            QCOMPARE(item.marker.text.info, text.info);
        }
    }

    void queryError()
    {
        const QString path = createFile();
        db::Connection connection;
        connection.setParams(testsupport::sqliteParams(path));
        db::Statement statement;
        statement.tsql = statement.sqlite = {QStringLiteral("select * from cdn.nie_ma_takiej")};
        plot::PlotFeed feed(connection, statement);
        feed.setKnownPositions({});
        std::vector<plot::PlotItem> items;
        QVERIFY(feed.waitUntilReady(20000));
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, feed.take(items));
        QVERIFY(items.empty());
        QVERIFY(feed.atEnd());
        QVERIFY(!feed.take(items));
    }
};

QTEST_GUILESS_MAIN(PlotFeedTest)
#include "test_plotfeed.moc"
