/*
 * Checks partner coordinate attributes against a fresh SQLite schema file per test.
 * ensureCoordinateAttributes finds or creates the KVX_N and KVX_E definitions. storeCoordinates
 * and GroupedCoordinateStore write a latitude and a longitude row per partner, and a failed pair
 * leaves nothing half-written. init builds the file with partner 5 and a BRANZA definition, then a
 * Connection with two Datasets: one holding the legacy partner query, one for inserts. Results are
 * read from the file by path through the support helpers, not through the Connection.
 */
#include "db/Connection.h"
#include "db/CoordinateStore.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "ui/Messages.h"

#include <QtTest>

using db::Connection;
using db::DatabaseError;
using db::Dataset;

class TestCoordinates : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void ensureAttributes_data();
    void ensureAttributes();
    void storeCoordinates_data();
    void storeCoordinates();
    void otherSubjectTypeIsLeftAlone();
    void failedStoreStoresNothing_data();
    void failedStoreStoresNothing();
    void groupedStoreKeepsEachPairWhole_data();
    void groupedStoreKeepsEachPairWhole();

  private:
    // Returns the id only when exactly one definition has the code. Otherwise it returns text such
    // as "0 definitions" or "2 definitions", so a missing or duplicated definition fails the
    // comparison with a readable value.
    QString definitionId(const QString &code) const;
    // Ordering by code descending puts KVX_N before KVX_E, and then by row id keeps duplicates in
    // insertion order. The expected lists in the tests are built in that order.
    QList<QStringList> rowsOf(int partnerId) const;

    QString m_path;
    std::unique_ptr<Connection> m_connection;
    // ensureCoordinateAttributes opens this dataset first, and that open is what connects.
    std::unique_ptr<Dataset> m_ADQuery1;
    std::unique_ptr<Dataset> m_Qinsert;
};

// Qt Test calls init before every test function and every data row, so each row starts from a new
// file and a new connection.
void TestCoordinates::init()
{
    m_path = testsupport::createSchemaFile();
    testsupport::addPartner(m_path, 5, QStringLiteral("ALFA"), QStringLiteral("Alfa"),
                            QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                            QStringLiteral("Polna"), QStringLiteral("5"), 1, 0);
    testsupport::addDefinition(m_path, QStringLiteral("BRANZA"));
    m_connection = std::make_unique<Connection>();
    m_connection->setParams(testsupport::sqliteParams(m_path));
    m_ADQuery1 = std::make_unique<Dataset>(m_connection.get());
    m_ADQuery1->setSql(db::sql::legacyPartnerQuery());
    m_Qinsert = std::make_unique<Dataset>(m_connection.get());
}

QString TestCoordinates::definitionId(const QString &code) const
{
    const auto rows = testsupport::sqliteRows(
        m_path, QStringLiteral("select DeA_DeAId from defatrybuty where DeA_Kod=?"), {code});
    return rows.size() == 1 ? rows[0][0] : QStringLiteral("%1 definitions").arg(rows.size());
}

QList<QStringList> TestCoordinates::rowsOf(int partnerId) const
{
    return testsupport::sqliteRows(
        m_path,
        QStringLiteral("select DeA_Kod, KnA_PodmiotTyp, KnA_WartoscTxt from kntatrybuty "
                       "join defatrybuty on DeA_DeAId=KnA_DeAId where KnA_PodmiotId=? "
                       "order by DeA_Kod desc, KnA_KnAId"),
        {partnerId});
}

// Every combination of which definition exists beforehand.
void TestCoordinates::ensureAttributes_data()
{
    QTest::addColumn<bool>("haveN");
    QTest::addColumn<bool>("haveE");
    QTest::newRow("none") << false << false;
    QTest::newRow("both") << true << true;
    QTest::newRow("only KVX_N") << true << false;
    QTest::newRow("only KVX_E") << false << true;
}

void TestCoordinates::ensureAttributes()
{
    QFETCH(bool, haveN);
    QFETCH(bool, haveE);
    // When both are present, KVX_E is added before KVX_N, so the ids must be found by code rather
    // than by creation order.
    if (haveE)
        testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    if (haveN)
        testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));

    ui::RecordingSink sink;
    ui::ScopedSink scoped(&sink);
    // The recording sink installed by ScopedSink captures what ShowMessage would show, so the
    // notices can be compared as text.
    const auto notice = [](const QString &text) { ui::ShowMessage(text); };

    const db::AttributeIds ids = db::ensureCoordinateAttributes(*m_ADQuery1, *m_Qinsert, notice);
    QVERIFY(m_ADQuery1->active()); // it is opened first, which connects
    // A single notice appears whenever either definition is missing, and it always names both
    // codes, even when only one is created.
    const QStringList expectedNotices =
        haveN && haveE ? QStringList{}
                       : QStringList{QStringLiteral(
                             "Uwaga, program założy nowe atrybuty kontrahenta oznaczone jako "
                             "KVX_N,KVX_E będą w nich zapisywane współrzędne geograficzne ")};
    QCOMPARE(sink.messages, expectedNotices);
    QCOMPARE(ids.idN, definitionId(QStringLiteral("KVX_N")));
    QCOMPARE(ids.idE, definitionId(QStringLiteral("KVX_E")));
    QVERIFY(!ids.idN.isEmpty() && ids.idN != ids.idE);

    // The next run finds both and says nothing.
    sink.clear();
    const db::AttributeIds again = db::ensureCoordinateAttributes(*m_ADQuery1, *m_Qinsert, notice);
    QCOMPARE(sink.messages, QStringList{});
    QCOMPARE(again.idN, ids.idN);
    QCOMPARE(again.idE, ids.idE);
    // Three definitions means BRANZA plus one each of KVX_N and KVX_E, so neither run created a
    // duplicate.
    QCOMPARE(testsupport::sqliteRows(m_path, QStringLiteral("select count(*) from defatrybuty"))
                 .at(0)
                 .at(0),
             QStringLiteral("3"));
}

// Each case runs twice: once through storeCoordinates and once through GroupedCoordinateStore.
void TestCoordinates::storeCoordinates_data()
{
    QTest::addColumn<QStringList>("existingN");
    QTest::addColumn<QStringList>("existingE");
    QTest::addColumn<bool>("grouped"); // through db::GroupedCoordinateStore
    for (bool grouped : {false, true}) {
        const char *how = grouped ? " (grouped)" : "";
        QTest::addRow("insert%s", how) << QStringList{} << QStringList{} << grouped;
        QTest::addRow("update%s", how) << QStringList{"50.1"} << QStringList{"19.1"} << grouped;
        QTest::addRow("longitude missing%s", how)
            << QStringList{"50.1"} << QStringList{} << grouped;
        QTest::addRow("latitude missing%s", how) << QStringList{} << QStringList{"19.1"} << grouped;
        // Two latitude rows and one longitude row: every existing row is expected to take the new
        // value rather than be deleted.
        QTest::addRow("duplicates made consistent%s", how)
            << QStringList{"50.1", "50.2"} << QStringList{"19.1"} << grouped;
    }
}

void TestCoordinates::storeCoordinates()
{
    QFETCH(QStringList, existingN);
    QFETCH(QStringList, existingE);
    QFETCH(bool, grouped);
    const int n = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    testsupport::addPartner(m_path, 6, QStringLiteral("BETA"), QStringLiteral("Beta"),
                            QStringLiteral("30-001"), QStringLiteral("Kraków"),
                            QStringLiteral("Długa"), QStringLiteral("6"), 1, 0);
    // Partner 6's rows with the same definitions must be left untouched by a store for partner 5.
    testsupport::addAttribute(m_path, n, 6, QStringLiteral("50.0")); // another partner's rows stay
    testsupport::addAttribute(m_path, e, 6, QStringLiteral("19.0"));
    for (const QString &v : existingN)
        testsupport::addAttribute(m_path, n, 5, v);
    for (const QString &v : existingE)
        testsupport::addAttribute(m_path, e, 5, v);

    // The quote and "--" in the latitude must be stored verbatim, which shows the value reaches
    // the database as data, not as statement text.
    const QString latitude = QStringLiteral("52.2296756'--");
    const QString longitude = QStringLiteral("21.0122287");
    if (grouped) {
        db::GroupedCoordinateStore store(*m_connection, QString::number(n), QString::number(e));
        store.store(QStringLiteral("5"), latitude, longitude);
        store.commit();
        // committed counts stored partners; one store gives 1.
        QCOMPARE(store.committed(), 1);
    } else {
        db::storeCoordinates(*m_Qinsert, QString::number(n), QString::number(e),
                             QStringLiteral("5"), latitude, longitude);
    }

    // The number of latitude rows is the number that existed, with a minimum of one. With
    // ["50.1","50.2"] that gives two KVX_N rows, both holding the new latitude; with none, one row
    // is inserted. Every case expects exactly one longitude row, since no row starts with more
    // than one.
    QList<QStringList> expected;
    for (int i = 0; i < qMax(1, int(existingN.size())); ++i)
        expected << QStringList{"KVX_N", "1", latitude};
    expected << QStringList{"KVX_E", "1", longitude};
    QCOMPARE(rowsOf(5), expected);
    QCOMPARE(rowsOf(6), (QList<QStringList>{{"KVX_N", "1", "50.0"}, {"KVX_E", "1", "19.0"}}));
}

void TestCoordinates::otherSubjectTypeIsLeftAlone()
{
    // Rows of another subject type with the partner's id belong to something
    // else: they are neither taken for the partner's rows nor overwritten.
    const int n = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    // The last argument is the subject type. Type 2 rows with partner id 5 belong to something
    // other than the partner.
    testsupport::addAttribute(m_path, n, 5, QStringLiteral("1.0"), 2);
    testsupport::addAttribute(m_path, e, 5, QStringLiteral("2.0"), 2);
    db::storeCoordinates(*m_Qinsert, QString::number(n), QString::number(e), QStringLiteral("5"),
                         QStringLiteral("52.5"), QStringLiteral("19.5"));
    // The type 2 rows keep their values, and new type 1 rows are added beside them.
    QCOMPARE(rowsOf(5), (QList<QStringList>{{"KVX_N", "2", "1.0"},
                                            {"KVX_N", "1", "52.5"},
                                            {"KVX_E", "2", "2.0"},
                                            {"KVX_E", "1", "19.5"}}));
    // A second store updates the partner's rows only.
    db::storeCoordinates(*m_Qinsert, QString::number(n), QString::number(e), QStringLiteral("5"),
                         QStringLiteral("52.6"), QStringLiteral("19.6"));
    QCOMPARE(rowsOf(5), (QList<QStringList>{{"KVX_N", "2", "1.0"},
                                            {"KVX_N", "1", "52.6"},
                                            {"KVX_E", "2", "2.0"},
                                            {"KVX_E", "1", "19.6"}}));
}

void TestCoordinates::failedStoreStoresNothing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("second insert fails") << false;
    QTest::newRow("second update fails") << true;
}

// The triggers abort any insert or update on the longitude definition. The latitude is written
// first, so a store that was not one unit would leave a changed or new latitude behind.
void TestCoordinates::failedStoreStoresNothing()
{
    QFETCH(bool, existing);
    const int n = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    if (existing) {
        testsupport::addAttribute(m_path, n, 5, QStringLiteral("50.1"));
        testsupport::addAttribute(m_path, e, 5, QStringLiteral("19.1"));
    }
    // The longitude row is refused, after the latitude row went through.
    for (const char *event : {"INSERT", "UPDATE"})
        testsupport::sqliteExec(
            m_path, QStringLiteral(
                        "create trigger refuse_%1 before %1 on kntatrybuty "
                        "when new.KnA_DeAId = %2 begin select raise(abort, 'odmowa zapisu'); end")
                        .arg(QLatin1String(event))
                        .arg(e));
    // The snapshot includes any existing rows, so the check covers both the insert path and the
    // update path.
    const QList<QStringList> before = rowsOf(5);
    try {
        db::storeCoordinates(*m_Qinsert, QString::number(n), QString::number(e),
                             QStringLiteral("5"), QStringLiteral("52.2"), QStringLiteral("21.0"));
        QFAIL("the refused row was reported as stored");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.message().contains(QLatin1String("odmowa zapisu")),
                 qPrintable(error.message()));
    }
    // Identical rows mean the latitude write was undone along with the refused longitude.
    QCOMPARE(rowsOf(5), before);

    // The connection is usable afterwards, outside any transaction.
    testsupport::sqliteExec(m_path, QStringLiteral("drop trigger refuse_INSERT"));
    testsupport::sqliteExec(m_path, QStringLiteral("drop trigger refuse_UPDATE"));
    // A successful store right after the failure shows that no transaction was left open on the
    // connection.
    db::storeCoordinates(*m_Qinsert, QString::number(n), QString::number(e), QStringLiteral("5"),
                         QStringLiteral("52.2"), QStringLiteral("21.0"));
    QCOMPARE(rowsOf(5), (QList<QStringList>{{"KVX_N", "1", "52.2"}, {"KVX_E", "1", "21.0"}}));
    // Unusable ids store nothing either.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db::storeCoordinates(*m_Qinsert, QString(), QString::number(e),
                                                  QStringLiteral("5"), "1", "2"));
    QCOMPARE(rowsOf(5), (QList<QStringList>{{"KVX_N", "1", "52.2"}, {"KVX_E", "1", "21.0"}}));
}

void TestCoordinates::groupedStoreKeepsEachPairWhole_data()
{
    QTest::addColumn<bool>("committed");
    QTest::newRow("group committed") << true;
    QTest::newRow("process gone before the commit") << false;
}

// Partners 5, 6 and 7 in one group; 6's longitude row is refused after its
// latitude row went through. 6 ends with neither row, 5 and 7 with both once
// the group is committed; a group that never commits (the process killed)
// leaves nothing of itself, and never one row of a pair.
void TestCoordinates::groupedStoreKeepsEachPairWhole()
{
    QFETCH(bool, committed);
    const int n = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    for (int id : {6, 7})
        testsupport::addPartner(m_path, id, QStringLiteral("P%1").arg(id), QString(),
                                QStringLiteral("30-001"), QStringLiteral("Kraków"), QString(),
                                QString(), 1, 0);
    testsupport::sqliteExec(
        m_path, QStringLiteral("create trigger refuse before insert on kntatrybuty when "
                               "new.KnA_DeAId = %1 and new.KnA_PodmiotId = 6 "
                               "begin select raise(abort, 'odmowa zapisu'); end")
                    .arg(e));
    {
        // The two limits passed here are large enough that two pending pairs in this test do not
        // reach them, which is why commitIfDue below leaves the group open.
        auto store = std::make_unique<db::GroupedCoordinateStore>(*m_connection, QString::number(n),
                                                                  QString::number(e), 100, 60000);
        store->store(QStringLiteral("5"), QStringLiteral("52.5"), QStringLiteral("21.5"));
        // The refused pair throws, yet groupLost stays false. The group survives one bad pair, and
        // partner 6's latitude row is discarded with it.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            store->store(QStringLiteral("6"), QStringLiteral("52.6"), QStringLiteral("21.6")));
        QVERIFY(!store->groupLost());
        store->store(QStringLiteral("7"), QStringLiteral("52.7"), QStringLiteral("21.7"));
        store->commitIfDue(); // neither full nor old: still open
        // Only partners 5 and 7 are pending; the refused partner 6 is not counted.
        QCOMPARE(store->pending(), 2);
        QCOMPARE(store->committed(), 0);
        if (committed) {
            store->commit();
            QCOMPARE(store->committed(), 2);
        } else {
            // What a killed process leaves: the connection ends, the open
            // transaction with it.
            m_connection->close();
            store.release(); // never destroyed, as in a killed process
        }
    }
    const QList<QStringList> none;
    // Partner 6 has no rows in either case, not even the latitude row that went through before the
    // refusal.
    QCOMPARE(rowsOf(6), none);
    if (committed) {
        QCOMPARE(rowsOf(5), (QList<QStringList>{{"KVX_N", "1", "52.5"}, {"KVX_E", "1", "21.5"}}));
        QCOMPARE(rowsOf(7), (QList<QStringList>{{"KVX_N", "1", "52.7"}, {"KVX_E", "1", "21.7"}}));
    } else {
        // Without a commit, nothing from the group survives, even for partners whose pairs were
        // stored.
        QCOMPARE(rowsOf(5), none);
        QCOMPARE(rowsOf(7), none);
    }
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCoordinates)
#include "test_coordinates.moc"
