#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"

#include <QtTest>

using db::Connection;
using db::DatabaseError;
using db::Dataset;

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

  private:
    QString m_path;
    std::unique_ptr<Connection> m_connection;
};

void TestDataset::init()
{
    m_path = testsupport::createSchemaFile();
    const int n = testsupport::addDefinition(m_path, QStringLiteral("N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("E"));
    for (int id = 10; id <= 15; ++id) {
        testsupport::addPartner(m_path, id, QStringLiteral("K%1").arg(id),
                                QStringLiteral("Firma %1").arg(id), QStringLiteral("00-001"),
                                QStringLiteral("Warszawa"), QStringLiteral("Polna"),
                                QString::number(id), id == 15 ? 0 : 1, 0);
        if (id % 2 == 0) {
            testsupport::addAttribute(m_path, n, id, QStringLiteral("52.%1").arg(id));
            testsupport::addAttribute(m_path, e, id, QStringLiteral("21.%1").arg(id));
        }
    }
    m_connection = std::make_unique<Connection>();
    m_connection->setParams(testsupport::sqliteParams(m_path));
}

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
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"10", "11", "12", "13", "14"}));
    // next() at the end keeps the last row current.
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("14"));
    query.first();
    QCOMPARE(query.recNo(), 0);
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
    QCOMPARE(query.recordCount(), 0);
}

void TestDataset::emptyResult()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::partnerCoordinateRowsQuery(QStringLiteral("1"), QStringLiteral("2"),
                                                     QStringLiteral("11")));
    query.open();
    QCOMPARE(query.recordCount(), 0);
    QVERIFY(query.eof());
    QVERIFY(query.bof());
    QCOMPARE(query.fieldByName(QStringLiteral("KnA_WartoscTxt")), QString());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.fieldByName(QStringLiteral("no_such_field")));
}

void TestDataset::fieldsByNameIgnoreCaseAndNullIsEmpty()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QStringList names = query.fieldNames();
    for (QString &name : names)
        name = name.toLower();
    QCOMPARE(names, (QStringList{"id", "knt_miasto", "nazwa", "adres", "knt_rodzaj_odbiorca",
                                 "knt_rodzaj_konkurencja", "n", "e"}));
    QCOMPARE(query.fieldByName(QStringLiteral("nazwa")), QStringLiteral("K10"));
    QCOMPARE(query.fieldByName(QStringLiteral("KNT_MIASTO")), QStringLiteral("Warszawa"));
    QCOMPARE(query.fieldByName(QStringLiteral("adres")), QStringLiteral("Warszawa Polna 10"));
    QCOMPARE(query.fieldByName(QStringLiteral("n")), QStringLiteral("52.10"));
    query.next();
    QCOMPARE(query.fieldByName(QStringLiteral("N")), QString());
    QVERIFY(query.hasField(QStringLiteral("knt_rodzaj_odbiorca")));
}

void TestDataset::nullFilter()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.setFilter(QStringLiteral("N is null"));
    query.setFiltered(true);
    query.open();
    QCOMPARE(query.recordCount(), 2);
    QStringList ids;
    for (query.first(); !query.eof(); query.next())
        ids << query.fieldByName(QStringLiteral("ID"));
    QCOMPARE(ids, (QStringList{"11", "13"}));

    query.setFiltered(false);
    QCOMPARE(query.recordCount(), 5);
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("10"));
    query.setFiltered(true);
    QCOMPARE(query.recordCount(), 2);
    QCOMPARE(query.fieldByName(QStringLiteral("ID")), QStringLiteral("11"));

    // The filter stays with the dataset when its SQL is replaced; a result
    // without the field cannot be filtered by it.
    query.setSql(db::sql::attributeIdQuery());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.open());
    QVERIFY(!query.active());
}

void TestDataset::refreshSeesNewRows()
{
    Dataset query(m_connection.get());
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.recordCount(), 5);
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
    query.setSql(db::Batch{insert, insert, count});
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("ILE")), QStringLiteral("2"));
    query.setSql(db::Batch{insert});
    query.execSql();
    QVERIFY(!query.active());
    QCOMPARE(query.rowsAffected(), 1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.open()); // an insert returns no rows
}

QTEST_MAIN(TestDataset)
#include "test_dataset.moc"
