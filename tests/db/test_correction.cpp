// Hand corrections of a partner's position against a real SQLite file: the
// new position stored as one row per definition, and its undo putting back
// exactly the rows there were (or none), other partners untouched.

#include "db/Connection.h"
#include "db/CoordinateCorrection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "tests/support/DbTestSupport.h"

#include <QtTest>

using db::Connection;
using db::Dataset;

// Each test gets its own SQLite file with partners 5 and 6 and the KVX_N and KVX_E definitions.
// m_idN and m_idE keep their ids so rows can be labelled N or E.
class TestCorrection : public QObject
{
    Q_OBJECT

    QString m_path;
    int m_idN = 0;
    int m_idE = 0;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Dataset> m_query;

    // Takes every row with its id, definition, type and partner, plus a null flag, so NULL and
    // empty text stay distinct. Comparing these snapshots also checks that row ids come back after
    // an undo.
    QList<QStringList> allRows() const
    {
        return testsupport::sqliteRows(
            m_path, QStringLiteral("select KnA_KnAId, KnA_DeAId, KnA_PodmiotTyp, KnA_PodmiotId, "
                                   "KnA_WartoscTxt, KnA_WartoscTxt is null from kntatrybuty "
                                   "order by KnA_KnAId"));
    }
    // Covers only type 1 rows of the partner, each labelled N= or E= by its definition id, so the
    // expected lists can be written without ids.
    QStringList valuesOf(int partnerId) const
    {
        QStringList out;
        for (const QStringList &r : testsupport::sqliteRows(
                 m_path,
                 QStringLiteral("select KnA_DeAId, KnA_WartoscTxt from kntatrybuty where "
                                "KnA_PodmiotId=? and KnA_PodmiotTyp=1 order by KnA_DeAId"),
                 {partnerId}))
            out.append((r[0].toInt() == m_idN ? QStringLiteral("N=") : QStringLiteral("E=")) +
                       r[1]);
        return out;
    }

  private slots:
    // Qt Test calls init before each test and each data row, so every row starts from a new file.
    void init()
    {
        m_path = testsupport::createSchemaFile();
        testsupport::addPartner(m_path, 5, QStringLiteral("ALFA"), QStringLiteral("Alfa"),
                                QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                                QStringLiteral("Polna"), QStringLiteral("5"), 1, 0);
        testsupport::addPartner(m_path, 6, QStringLiteral("BETA"), QStringLiteral("Beta"),
                                QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                                QStringLiteral("Polna"), QStringLiteral("6"), 1, 0);
        m_idN = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
        m_idE = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
        // Another partner's rows and another subject type with the same id stay.
        testsupport::addAttribute(m_path, m_idN, 6, QStringLiteral("50.1"));
        testsupport::addAttribute(m_path, m_idE, 6, QStringLiteral("19.9"));
        testsupport::addAttribute(m_path, m_idN, 5, QStringLiteral("1.0"), 2);
        m_connection = std::make_unique<Connection>();
        m_connection->setParams(testsupport::sqliteParams(m_path));
        m_query = std::make_unique<Dataset>(m_connection.get());
    }
    void cleanup()
    {
        // The dataset is reset before the connection because it was built with a pointer to that
        // connection.
        m_query.reset();
        m_connection.reset();
    }

    void correctAndUndo_data()
    {
        // The null row checks that undo restores a NULL value as NULL, not as empty text.
        QTest::addColumn<QStringList>("rowsBefore"); // "N=value" / "E=value", "N=<null>"
        QTest::newRow("both rows") << QStringList{"N=52.1", "E=21.0"};
        QTest::newRow("no rows") << QStringList{};
        QTest::newRow("latitude only") << QStringList{"N=52.1"};
        QTest::newRow("duplicates") << QStringList{"N=52.1", "N=52.2", "E=21.0"};
        QTest::newRow("null value") << QStringList{"N=<null>", "E=21.0"};
    }
    void correctAndUndo()
    {
        QFETCH(QStringList, rowsBefore);
        for (const QString &r : rowsBefore) {
            const int def = r.startsWith(QLatin1Char('N')) ? m_idN : m_idE;
            const QString value = r.mid(2);
            // The helper takes only a text value, so a NULL row is inserted with a plain
            // statement.
            if (value == QLatin1String("<null>"))
                testsupport::sqliteExec(
                    m_path,
                    QStringLiteral("insert into kntatrybuty (KnA_DeAId,KnA_PodmiotTyp,"
                                   "KnA_PodmiotId,KnA_WartoscTxt) values (?,1,5,null)"),
                    {def});
            else
                testsupport::addAttribute(m_path, def, 5, value);
        }
        // This snapshot of the whole table is what the undo must restore exactly.
        const QList<QStringList> before = allRows();

        db::CorrectionLog log;
        QVERIFY(!log.canUndo());
        log.apply(*m_query, QString::number(m_idN), QString::number(m_idE), QStringLiteral("5"),
                  QStringLiteral("ALFA"), QStringLiteral("52.500000"), QStringLiteral("21.250000"));
        QStringList after = valuesOf(5);
        // Duplicate latitude rows all take the new value, so removing duplicates leaves one N
        // entry.
        after.removeDuplicates(); // duplicates all take the new value
        QCOMPARE(after, (QStringList{"N=52.500000", "E=21.250000"}));
        QVERIFY(log.canUndo());
        QCOMPARE(log.last().code, QStringLiteral("ALFA"));

        const db::CoordinateCorrection undone = log.undo(*m_query);
        QCOMPARE(allRows(), before);
        QVERIFY(!log.canUndo());
        QCOMPARE(undone.partnerId, QStringLiteral("5"));
    }

    // Three corrections, the first two on the same partner, are undone newest first. A fourth undo
    // on the emptied log throws.
    void undoIsLastFirst()
    {
        db::CorrectionLog log;
        const QString n = QString::number(m_idN), e = QString::number(m_idE);
        const QList<QStringList> start = allRows();
        log.apply(*m_query, n, e, "5", "ALFA", "52.0", "21.0");
        const QList<QStringList> afterFirst = allRows();
        log.apply(*m_query, n, e, "5", "ALFA", "53.0", "22.0");
        log.apply(*m_query, n, e, "6", "BETA", "54.0", "23.0");
        QCOMPARE(log.undo(*m_query).code, QStringLiteral("BETA"));
        QCOMPARE(valuesOf(6), (QStringList{"N=50.1", "E=19.9"}));
        // The second correction's previous latitude is 52.0, the value written by the first
        // correction.
        QCOMPARE(log.undo(*m_query).previousLatitude(), QStringLiteral("52.0"));
        QCOMPARE(allRows(), afterFirst);
        log.undo(*m_query);
        QCOMPARE(allRows(), start);
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, log.undo(*m_query));
    }

    // Another writer changed the partner's rows after the correction: the
    // undo writes nothing, says so, and leaves the list.
    void undoAfterAnotherWriter_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("value changed")
            << "update kntatrybuty set KnA_WartoscTxt='49.9' where KnA_PodmiotId=5 and "
               "KnA_PodmiotTyp=1 and KnA_DeAId=%1";
        QTest::newRow("rows replaced")
            << "delete from kntatrybuty where KnA_PodmiotId=5 and KnA_PodmiotTyp=1; "
               "insert into kntatrybuty (KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_WartoscTxt) "
               "values (%1,1,5,'49.9'),(%2,1,5,'18.0')";
        QTest::newRow("rows removed")
            << "delete from kntatrybuty where KnA_PodmiotId=5 and KnA_PodmiotTyp=1";
        QTest::newRow("a row added")
            << "insert into kntatrybuty (KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_WartoscTxt) "
               "values (%1,1,5,'52.500000')";
    }
    // %1 and %2 become the definition ids, and the change is split on "; " into separate
    // statements run outside the connection.
    void undoAfterAnotherWriter()
    {
        QFETCH(QString, change);
        testsupport::addAttribute(m_path, m_idN, 5, QStringLiteral("52.1"));
        testsupport::addAttribute(m_path, m_idE, 5, QStringLiteral("21.0"));
        db::CorrectionLog log;
        log.apply(*m_query, QString::number(m_idN), QString::number(m_idE), QStringLiteral("5"),
                  QStringLiteral("ALFA"), QStringLiteral("52.500000"), QStringLiteral("21.250000"));
        for (const QString &statement : QString(change)
                                            .replace(QStringLiteral("%1"), QString::number(m_idN))
                                            .replace(QStringLiteral("%2"), QString::number(m_idE))
                                            .split(QStringLiteral("; "), Qt::SkipEmptyParts))
            testsupport::sqliteExec(m_path, statement);
        const QList<QStringList> theirs = allRows();

        try {
            log.undo(*m_query);
            QFAIL("the undo overwrote another writer's change");
        } catch (const db::ChangedMeanwhile &e) {
            QVERIFY(e.message().contains(QStringLiteral("ALFA")));
            QVERIFY(e.message().contains(QStringLiteral("zmienione")));
        }
        QCOMPARE(allRows(), theirs);
        QVERIFY(!log.canUndo());
    }

    // A partner id of "x" cannot be used. apply throws, adds no log entry and leaves the table as
    // it was.
    void unusableIdStoresNothing()
    {
        db::CorrectionLog log;
        const QList<QStringList> start = allRows();
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 log.apply(*m_query, QString::number(m_idN), QString::number(m_idE),
                                           QStringLiteral("x"), "X", "1", "2"));
        QVERIFY(!log.canUndo());
        QCOMPARE(allRows(), start);
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application, which these database-only tests do
// not need.
QTEST_GUILESS_MAIN(TestCorrection)
#include "test_correction.moc"
