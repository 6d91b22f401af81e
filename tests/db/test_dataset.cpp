/*
 * Exercises db::Dataset and db::RowStream against a SQLite schema file that init() rebuilds before
 * every test function, holding six partners and two attribute definitions. Each test opens a
 * Dataset on the shared Connection, gives it a Statement or Batch through setSql, then checks
 * navigation (first, next, last, moveTo, bof, eof, recNo), field lookup that ignores case,
 * client-side filtering, refresh and error reporting. Several tests pin down that open() only
 * executes the statement: the first call that needs rows reads them, so a failing row surfaces at
 * that call rather than at open(). The RowStream tests run once per read path and compare every
 * value with what the Dataset returns for the same statement.
 */
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/RowStream.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"

#include <QtTest>

using db::Connection;
using db::DatabaseError;
using db::Dataset;

// Declared ahead of the class so both RowStream _data slots can share it and run their tests once
// per read path.
static void rowStreamPaths();

// Partners 10..14: 10, 12 and 14 have a legacy "N" value, 11 and 13 none;
// 15 is neither customer nor competitor.
class TestDataset : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void navigationAndRowCount();
    void emptyResult();
    void fieldsByNameIgnoreCaseAndNullIsEmpty();
    void nullFilter();
    void refreshSeesNewRows();
    void failingStatementReportsServerMessage();
    void batchRunsStatementsInOrder();
    void rowsReadWhenFirstNeeded_data();
    void rowsReadWhenFirstNeeded();
    void rowErrorThrownWhenTheRowIsNeeded();
    void executionErrorThrownByOpen_data();
    void executionErrorThrownByOpen();
    void pendingResultBesideOtherStatementsAndTransaction();
    void closingConnectionDropsPendingResult();
    void fetchMoreReadsInSteps();
    void rowStreamReadsWhatDatasetReads_data() { rowStreamPaths(); }
    void rowStreamReadsWhatDatasetReads();
    void rowStreamErrors_data() { rowStreamPaths(); }
    void rowStreamErrors();

  private:
    // Schema file created by init(); the test helpers and the Connection both open it by path, so
    // rows written by one are seen by the other once committed.
    QString m_path;
    // Definition ids kept as text because the coordinate statements and storeCoordinates take ids
    // as strings.
    QString m_idN;
    QString m_idE;
    // One Connection per test function, replaced in init(); every Dataset and RowStream in a test
    // shares it, which the pending-result and closing tests rely on.
    std::unique_ptr<Connection> m_connection;
};

// QtTest calls this before each test function, so every test starts from the same file: partners
// 10 to 15, the flag argument 0 only for 15, and N and E attributes only on even ids.
void TestDataset::init()
{
    m_path = testsupport::createSchemaFile();
    const int n = testsupport::addDefinition(m_path, QStringLiteral("N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("E"));
    m_idN = QString::number(n);
    m_idE = QString::number(e);
    for (int id = 10; id <= 15; ++id) {
        // The code argument is K plus the id, so partner 10 gets K10; that value is what the
        // legacy query returns as nazwa, and the house number is the id as text.
        testsupport::addPartner(m_path, id, QStringLiteral("K%1").arg(id),
                                QStringLiteral("Firma %1").arg(id), QStringLiteral("00-001"),
                                QStringLiteral("Warszawa"), QStringLiteral("Polna"),
                                QString::number(id), id == 15 ? 0 : 1, 0);
        // Even ids get both values, e.g. partner 12 gets N 52.12 and E 21.12; 11 and 13 get none,
        // which is what the "N is null" filter tests count.
        if (id % 2 == 0) {
            testsupport::addAttribute(m_path, n, id, QStringLiteral("52.%1").arg(id));
            testsupport::addAttribute(m_path, e, id, QStringLiteral("21.%1").arg(id));
        }
    }
    m_connection = std::make_unique<Connection>();
    // Only parameters are set here; closingConnectionDropsPendingResult calls setParams again to
    // drop the connection while a result is pending.
    m_connection->setParams(testsupport::sqliteParams(m_path));
}

// Five rows, not six, because the legacy query leaves out partner 15, which is neither customer
// nor competitor.
void TestDataset::navigationAndRowCount()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    QVERIFY(!query.active());
    query.open();
    QVERIFY(query.active());
    QCOMPARE(query.recordCount(), 5);
    QVERIFY(query.bof());
    QVERIFY(!query.eof());
    QStringList ids;
    // The loop stops once next() past row 4 sets eof, leaving row 4 current, as the check after it
    // shows.
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"10", "11", "12", "13", "14"}));
    // next() at the end keeps the last row current.
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("14"));
    query.first();
    QCOMPARE(query.recNo(), 0);
    // last() both moves to row 4 and sets eof, unlike moveTo(2) below, which clears eof again.
    query.last();
    QVERIFY(query.eof());
    QCOMPARE(query.recNo(), 4);
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("14"));
    query.moveTo(2);
    QVERIFY(!query.eof());
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("12"));
    // Opening again while open changes nothing.
    query.open();
    QCOMPARE(query.recNo(), 2);
    // Replacing the SQL closes the dataset.
    query.setSql(db::sql::attributeIdQuery());
    QVERIFY(!query.active());
    // An inactive dataset reports 0 rows rather than throwing.
    QCOMPARE(query.recordCount(), 0);
}

void TestDataset::emptyResult()
{
    Dataset query(m_connection.get());
    // Definition ids 1 and 2 with partner 11, which has no attribute rows, give an empty result,
    // so bof and eof are both true.
    query.setSql(db::sql::partnerCoordinateRowsQuery(QStringLiteral("1"), QStringLiteral("2"),
                                                     QStringLiteral("11")));
    query.open();
    QCOMPARE(query.recordCount(), 0);
    QVERIFY(query.eof());
    QVERIFY(query.bof());
    // On an empty result a known field reads as an empty string, while an unknown name still
    // throws, so name checks do not depend on a row being present.
    QCOMPARE(query.fieldByName(QStringLiteral("KnA_WartoscTxt")), QString());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.fieldByName(QStringLiteral("no_such_field")));
}

void TestDataset::fieldsByNameIgnoreCaseAndNullIsEmpty()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    // Names are lowercased before comparing because their case comes from the SQL text;
    // fieldByName itself ignores case, as the mixed-case lookups below show.
    QStringList names = query.fieldNames();
    for (QString &name : names)
        name = name.toLower();
    QCOMPARE(names, (QStringList{"id", "knt_miasto", "nazwa", "adres", "knt_rodzaj_odbiorca",
                                 "knt_rodzaj_konkurencja", "n", "e"}));
    QCOMPARE(query.fieldByName(QStringLiteral("nazwa")), QStringLiteral("K10"));
    QCOMPARE(query.fieldByName(QStringLiteral("KNT_MIASTO")), QStringLiteral("Warszawa"));
    // adres joins city, street and house number with spaces: Warszawa, Polna and 10.
    QCOMPARE(query.fieldByName(QStringLiteral("adres")), QStringLiteral("Warszawa Polna 10"));
    QCOMPARE(query.fieldByName(QStringLiteral("n")), QStringLiteral("52.10"));
    query.next();
    // Partner 11 has no N value; an SQL null reads as an empty QString.
    QCOMPARE(query.fieldByName(QStringLiteral("N")), QString());
    QVERIFY(query.hasField(QStringLiteral("knt_rodzaj_odbiorca")));
}

void TestDataset::nullFilter()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    // The filter text alone changes nothing; it applies only once setFiltered(true) is called, and
    // it keeps partners 11 and 13.
    query.setFilter(QStringLiteral("N is null"));
    query.setFiltered(true);
    query.open();
    QCOMPARE(query.recordCount(), 2);
    QStringList ids;
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"11", "13"}));

    // Toggling the filter does not reopen: the count switches between 5 and 2 and the current row
    // goes back to the first visible one, 10 or 11.
    query.setFiltered(false);
    QCOMPARE(query.recordCount(), 5);
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("10"));
    query.setFiltered(true);
    QCOMPARE(query.recordCount(), 2);
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("11"));

    // The filter stays with the dataset when its SQL is replaced; a result
    // without the field cannot be filtered by it.
    query.setSql(db::sql::attributeIdQuery());
    // The kept filter names N, which the new result lacks, so open() throws and the dataset stays
    // inactive.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.open());
    QVERIFY(!query.active());
}

void TestDataset::refreshSeesNewRows()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.recordCount(), 5);
    // The helper writes to the file outside the dataset; the open dataset keeps its five rows
    // until refresh() runs the statement again and picks up partner 16, whose last flag is 1.
    testsupport::addPartner(m_path, 16, QStringLiteral("K16"), QStringLiteral("Nowa"),
                            QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                            QStringLiteral("Polna"), QStringLiteral("16"), 0, 1);
    QCOMPARE(query.recordCount(), 5);
    query.refresh();
    QVERIFY(query.active());
    QCOMPARE(query.recordCount(), 6);
}

void TestDataset::failingStatementReportsServerMessage()
{
    Dataset query(m_connection.get());
    // A statement on a table that does not exist; the thrown message must name the table so the
    // failure can be traced.
    query.setSql(db::Statement{{}, {QStringLiteral("select * from cdn.brak_tabeli")}, {}});
    try {
        query.open();
        QFAIL("a query on a missing table opened");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("brak_tabeli")), qPrintable(e.message()));
    }
    QVERIFY(!query.active());
    // An unusable id fails before anything runs.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db::sql::partnerCoordinateRowsQuery(QString(), "1", "2"));
}

void TestDataset::batchRunsStatementsInOrder()
{
    Dataset query(m_connection.get());
    const db::Statement insert{
        {},
        {QStringLiteral("insert into cdn.defatrybuty (DeA_Typ,DeA_Kod) values (2,?)")},
        {QStringLiteral("X")}};
    const db::Statement count{
        {},
        {QStringLiteral("select count(*) \"ile\" from cdn.defatrybuty where DeA_Kod=?")},
        {QStringLiteral("X")}};
    // open() runs the batch's statements in order and shows the last one's result, so two inserts
    // of X followed by a count give 2.
    query.setSql(db::Batch{insert, insert, count});
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("ILE")), QStringLiteral("2"));
    query.setSql(db::Batch{insert});
    // execSql runs the batch without leaving the dataset active and reports one affected row for
    // the single insert.
    query.execSql();
    QVERIFY(!query.active());
    QCOMPARE(query.rowsAffected(), 1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.open()); // an insert returns no rows
}

namespace
{

// Five rows; computing the third fails ("integer overflow") when it is read.
const db::Statement kFailsAtThirdRow{
    {},
    {QStringLiteral("with recursive n(x) as (select 1 union all select x+1 from n where x<5) "
                    "select x, case when x=3 then abs(-9223372036854775807-1) else x end v "
                    "from n")},
    {}};

} // namespace

// Whatever first needs the rows of an opened dataset gets what reading them
// all at once gave; afterwards the whole result is there as before.
void TestDataset::rowsReadWhenFirstNeeded_data()
{
    // Each row names the first access after open() and what it must return; e.g. moveTo99 stops on
    // the last row, 14, and filter shows 11, the first of the two rows with no N.
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("expected");
    QTest::newRow("field") << "field"
                           << "10";
    QTest::newRow("eof") << "eof"
                         << "false";
    QTest::newRow("bof") << "bof"
                         << "true";
    QTest::newRow("recNo") << "recNo"
                           << "0";
    QTest::newRow("next") << "next"
                          << "11";
    QTest::newRow("moveTo") << "moveTo"
                            << "13";
    QTest::newRow("moveTo past the end") << "moveTo99"
                                         << "14";
    QTest::newRow("last") << "last"
                          << "14 eof";
    QTest::newRow("recordCount") << "recordCount"
                                 << "5";
    QTest::newRow("filter") << "filter"
                            << "11 of 2";
    QTest::newRow("refresh") << "refresh"
                             << "10";
    QTest::newRow("field names") << "names"
                                 << "ID";
}

// The filter text is set but not enabled, so only the filter access turns it on, and it turns it
// off again before the checks that follow the branch.
void TestDataset::rowsReadWhenFirstNeeded()
{
    QFETCH(QString, access);
    QFETCH(QString, expected);
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.setFilter(QStringLiteral("N is null"));
    query.open();
    const QString id = QStringLiteral("ID");
    QString got;
    if (access == "field") {
        got = query.fieldByName(id);
    } else if (access == "eof") {
        got = query.eof() ? "true" : "false";
    } else if (access == "bof") {
        got = query.bof() ? "true" : "false";
    } else if (access == "recNo") {
        got = QString::number(query.recNo());
    } else if (access == "next") {
        query.next();
        got = query.fieldByName(id);
    } else if (access == "moveTo") {
        query.moveTo(3);
        got = query.fieldByName(id);
    } else if (access == "moveTo99") {
        query.moveTo(99);
        got = query.fieldByName(id);
    } else if (access == "last") {
        query.last();
        got = query.fieldByName(id) + (query.eof() ? " eof" : "");
    } else if (access == "recordCount") {
        got = QString::number(query.recordCount());
    } else if (access == "filter") {
        query.setFiltered(true);
        got = query.fieldByName(id) + " of " + QString::number(query.recordCount());
        query.setFiltered(false);
    } else if (access == "refresh") {
        query.refresh();
        got = query.fieldByName(id);
    } else if (access == "names") {
        got = query.fieldNames().value(0);
    }
    QCOMPARE(got, expected);

    // Whatever ran first, the whole result must still be there in order, so the first access did
    // not skip or repeat rows.
    QCOMPARE(query.recordCount(), 5);
    QStringList ids;
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(id);
    QCOMPARE(ids, (QStringList{"10", "11", "12", "13", "14"}));
    query.moveTo(1);
    QCOMPARE(query.fieldByName(QStringLiteral("nazwa")), QStringLiteral("K11"));
}

void TestDataset::rowErrorThrownWhenTheRowIsNeeded()
{
    Dataset query(m_connection.get());
    query.setSql(kFailsAtThirdRow);
    // Only the first row is computed when the statement executes, so open() succeeds although row
    // 3 cannot be computed.
    query.open(); // the failing row is not read yet
    QVERIFY(query.active());
    QCOMPARE(query.fieldByName(QStringLiteral("v")), QStringLiteral("1"));
    query.next();
    QCOMPARE(query.fieldByName(QStringLiteral("v")), QStringLiteral("2"));
    try {
        // Moving onto the third row reads it, and the overflow in its v column is thrown here.
        query.next();
        QFAIL("moved onto a row that could not be read");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("integer overflow")), qPrintable(e.message()));
    }
    // The rows read stay; everything that needs the failed one fails again.
    QCOMPARE(query.fieldByName(QStringLiteral("x")), QStringLiteral("2"));
    // recordCount and last both need every row, so they throw again on the row that failed;
    // close() still works afterwards.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.recordCount());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.last());
    query.close();
    QVERIFY(!query.active());
}

void TestDataset::executionErrorThrownByOpen_data()
{
    // Errors SQLite reports while executing, which open() itself must throw: a missing table, a
    // first row that overflows, and a batch whose earlier insert reuses the smallest existing
    // DeA_DeAId and breaks a uniqueness rule.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing table") << QStringList{"select * from cdn.brak_tabeli"} << "brak_tabeli";
    // SQLite computes the first row while executing.
    QTest::newRow("first row fails")
        << QStringList{"select abs(-9223372036854775807-1) v"} << "integer overflow";
    QTest::newRow("earlier statement of a batch fails")
        << QStringList{"insert into cdn.defatrybuty (DeA_DeAId,DeA_Typ,DeA_Kod) values "
                       "((select min(DeA_DeAId) from cdn.defatrybuty),2,'X')",
                       "select 1 v"}
        << "UNIQUE";
}

void TestDataset::executionErrorThrownByOpen()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, message);
    db::Batch batch;
    // Each listed SQL text becomes one Statement with no bound values, in list order.
    for (const QString &sql : statements)
        batch << db::Statement{{}, {sql}, {}};
    Dataset query(m_connection.get());
    query.setSql(batch);
    try {
        query.open();
        QFAIL("opened");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    // After a failed open the dataset must look closed: inactive, at eof, with no rows.
    QVERIFY(!query.active());
    QVERIFY(query.eof());
    QCOMPARE(query.recordCount(), 0);
}

// On SQLite a result stays pending while other statements run on the
// connection: writes and transactions still commit, the pending rows read
// afterwards are right, and a result read to the end holds no lock.
void TestDataset::pendingResultBesideOtherStatementsAndTransaction()
{
    Dataset partners(m_connection.get());
    partners.setSql(db::sql::legacyPartnerQuery());
    partners.open();
    // Reading to row 1 leaves the rest of the legacy result unread, so its statement is still
    // pending while the other dataset writes.
    partners.moveTo(1); // read part of it

    Dataset other(m_connection.get());
    other.setSql(db::sql::partnerCoordinateRowsQuery(m_idN, m_idE, QStringLiteral("12")));
    other.open();
    QCOMPARE(other.recordCount(), 2);
    // Writes N and E for partner 13, which had none, and replaces 12's values; the query below
    // reads the file through a separate connection to see what was committed.
    db::storeCoordinates(other, m_idN, m_idE, QStringLiteral("13"), QStringLiteral("52.5"),
                         QStringLiteral("21.5"));
    db::storeCoordinates(other, m_idN, m_idE, QStringLiteral("12"), QStringLiteral("52.7"),
                         QStringLiteral("21.7"));
    // Committed: another connection to the file sees both partners' rows.
    const QString stored = QStringLiteral(
        "select KnA_PodmiotId, KnA_WartoscTxt from kntatrybuty where KnA_PodmiotId in (12,13) "
        "order by KnA_PodmiotId, KnA_DeAId");
    QCOMPARE(testsupport::sqliteRows(m_path, stored),
             (QList<QStringList>{{"12", "52.7"}, {"12", "21.7"}, {"13", "52.5"}, {"13", "21.5"}}));

    // The pending result resumes on row 1 and still yields all five rows afterwards.
    QCOMPARE(partners.fieldByName(QStringLiteral("ID")), QStringLiteral("11"));
    QStringList ids;
    for (partners.first(); !partners.eof(); partners.next())
        ids << partners.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"10", "11", "12", "13", "14"}));
    QCOMPARE(partners.recordCount(), 5);

    // Read to the end, neither dataset keeps another program from writing.
    testsupport::sqliteExec(m_path, QStringLiteral("update kontrahenci set Knt_Nazwa1='X'"));
    partners.refresh();
    QCOMPARE(partners.recordCount(), 5);
    // So does a result whose only row has been read.
    other.setSql(db::Statement{
        {}, {QStringLiteral("select Knt_Kod from cdn.kontrahenci where Knt_KntId=10")}, {}});
    other.open();
    QCOMPARE(other.fieldByName(QStringLiteral("knt_kod")), QStringLiteral("K10"));
    // other has read its only row, and the outside write must still go through while it stays
    // active.
    testsupport::sqliteExec(m_path, QStringLiteral("update kontrahenci set Knt_Nazwa1='Y'"));
    QVERIFY(other.active());
}

// "Zaloguj" closes the connection: a dataset with unread rows closes with it
// and opens again on the new connection.
void TestDataset::closingConnectionDropsPendingResult()
{
    // Any warning containing "still in use" fails the test, so dropping the connection must
    // release the pending result first.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("10"));
    // Setting the parameters again disconnects, and the dataset with unread rows must become
    // inactive with it.
    m_connection->setParams(testsupport::sqliteParams(m_path));
    QVERIFY(!m_connection->connected());
    QVERIFY(!query.active());
    // The same Connection object serves the reopened dataset, which reads all five rows.
    query.open();
    QCOMPARE(query.recordCount(), 5);
    // Closed unread, the pending result holds no lock on the file.
    query.refresh();
    query.close();
    testsupport::sqliteExec(m_path, QStringLiteral("update kontrahenci set Knt_Nazwa1='Y'"));
}

void TestDataset::fetchMoreReadsInSteps()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    // fetchMore(n) reads up to n more rows and returns true while more may follow: rows 1 and 2,
    // rows 3 and 4, then only row 5 and the end, which returns false.
    QVERIFY(query.fetchMore(2));
    QVERIFY(query.fetchMore(2));
    QVERIFY(!query.fetchMore(2)); // the fifth row, then the end
    QVERIFY(!query.fetchMore(2));
    QCOMPARE(query.recordCount(), 5);
    QStringList ids;
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"10", "11", "12", "13", "14"}));
    query.close();
    // Once closed, fetchMore reads nothing and returns false.
    QVERIFY(!query.fetchMore(1));
}

// Both ways of reading a stream: the engine's own interface (where the build
// has it) and Qt SQL's forward-only query.
static void rowStreamPaths()
{
    // Fastest and QtSql each run both RowStream tests, so the two read paths must agree with the
    // dataset and with each other.
    QTest::addColumn<db::RowStream::Path>("path");
    QTest::newRow("fastest") << db::RowStream::Path::Fastest;
    QTest::newRow("qtsql") << db::RowStream::Path::QtSql;
}

// Every kind of value and bound parameter comes out of the stream as the
// dataset (Qt's driver) gives it, whichever way the stream reads.
void TestDataset::rowStreamReadsWhatDatasetReads()
{
    QFETCH(db::RowStream::Path, path);
    // Binds an integer, text with both quote kinds, a double, a null, a bool and 13 for the row
    // filter; partners 13, 14 and 15 match, so three rows come back.
    const db::Statement statement{
        {},
        {QStringLiteral("select ? a, ? b, ? c, ? d, ? e, null f, 0.1 g, 1.5e300 h, -2 i, "
                        "'Zażółć \"gęślą\" jaźń' j, x'c582c3b3' k, knt_kod l "
                        "from cdn.kontrahenci where knt_kntid >= ? order by knt_kntid")},
        {QVariant(qlonglong(42)), QVariant(QStringLiteral("ąę' \"x\"")), QVariant(2.5), QVariant(),
         QVariant(true), QVariant(13)}};
    Dataset dataset(m_connection.get());
    dataset.setSql(statement);
    dataset.open();
    db::RowStream stream(m_connection.get(), path);
    stream.open(statement);
    const QStringList names = dataset.fieldNames();
    QCOMPARE(names.size(), 12);
    int rows = 0;
    for (dataset.first(); !dataset.eof(); dataset.next(), ++rows) {
        QVERIFY(stream.next());
        for (const QString &name : names) {
            // Names are passed upper-cased, so the stream's lookup must ignore case as the
            // dataset's does.
            const int c = stream.fieldIndex(name.toUpper());
            QCOMPARE(stream.value(c), dataset.fieldByName(name));
            // The UTF-8 form is the same text's bytes.
            QCOMPARE(stream.utf8(c), dataset.fieldByName(name).toUtf8());
        }
    }
    // After the dataset's last row the stream must report its end too.
    QVERIFY(!stream.next());
    QCOMPARE(rows, 3);
    // A few of them spelled out.
    db::RowStream again(m_connection.get(), path);
    again.open(statement);
    QVERIFY(again.next());
    // Values come out as text: the qlonglong 42 reads 42 and the double 2.5 reads 2.5.
    QCOMPARE(again.value(0), QStringLiteral("42"));
    QCOMPARE(again.value(1), QStringLiteral("ąę' \"x\""));
    QCOMPARE(again.value(2), QStringLiteral("2.5"));
    // The bound null stays a null QString rather than an empty one.
    QVERIFY(again.value(3).isNull());
    // The literal 0.1 keeps its short form rather than a long expansion of the double.
    QCOMPARE(again.value(6), QStringLiteral("0.1"));
    QCOMPARE(again.value(10), QStringLiteral("łó"));
    QCOMPARE(again.value(11), QStringLiteral("K13"));
    // Stored bytes that are no UTF-8 come out as the text read from them.
    db::RowStream broken(m_connection.get(), path);
    broken.open(db::Statement{{}, {QStringLiteral("select cast(x'ff41' as text)")}, {}});
    QVERIFY(broken.next());
    // The stored bytes are not valid UTF-8; the value holds a replacement character, and utf8()
    // must give that character's bytes, matching the QString rather than the stored bytes.
    QCOMPARE(broken.value(0), QStringLiteral("\uFFFDA"));
    QCOMPARE(broken.utf8(0), QByteArray("\xEF\xBF\xBD"
                                        "A"));
}

void TestDataset::rowStreamErrors()
{
    QFETCH(db::RowStream::Path, path);
    // A stream whose open() threw must then report the end from next() instead of rows.
    db::RowStream missing(m_connection.get(), path);
    try {
        missing.open(db::Statement{{}, {QStringLiteral("select * from cdn.brak_tabeli")}, {}});
        QFAIL("opened");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("brak_tabeli")), qPrintable(e.message()));
    }
    QVERIFY(!missing.next());
    db::RowStream failing(m_connection.get(), path);
    failing.open(kFailsAtThirdRow);
    QVERIFY(failing.next());
    QVERIFY(failing.next());
    QCOMPARE(failing.value(failing.fieldIndex(QStringLiteral("V"))), QStringLiteral("2"));
    // Two rows read, the third throws the row error once; after that next() returns false, and an
    // unknown name makes fieldIndex throw.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, failing.next());
    QVERIFY(!failing.next());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, failing.fieldIndex(QStringLiteral("brak")));
}

// Builds main() for this test class; QtTest runs every private slot in order, calling init()
// before each one.
QTEST_MAIN(TestDataset)
#include "test_dataset.moc"
