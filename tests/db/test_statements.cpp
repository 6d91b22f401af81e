/*
 * Checks the statement builders of db::sql in two ways: their T-SQL line lists against fixed
 * expected texts, and their SQLite forms run through a Connection on a schema file. init() builds
 * a fresh file before each test with partners 5 and 6 and the definitions BRANZA, KVX_N and KVX_E,
 * keeping the last two ids in m_n and m_e. It also creates a Dataset on that connection, which
 * exec() uses to run batches. Every write with kHostile texts must store them unchanged, so
 * placeholders, not spliced text, carry the values.
 */
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"

#include <QtTest>

using db::Connection;
using db::Dataset;
using namespace db::sql;

// Coordinate texts that would break a statement that spliced them in.
static const QStringList kHostile = {
    QStringLiteral("52.1'); delete from cdn.kntatrybuty; --"),
    QStringLiteral("O'Brien \"cytat\" \\ % ? :name"),
    QStringLiteral("Zażółć\r\ngęślą jaźń"),
    QStringLiteral("')--"),
};

class TestStatements : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void tsqlTextsAreTheDocumentedOnes_data();
    void tsqlTextsAreTheDocumentedOnes();
    void attributeIdQueryAndDefinitionInsert_data();
    void attributeIdQueryAndDefinitionInsert();
    void coordinateInsertsStoreHostileTextsUnchanged_data();
    void coordinateInsertsStoreHostileTextsUnchanged();
    void rowsQueryAndUpdate();
    void subSelectsFindValuesByCode();

  private:
    void exec(const db::Batch &batch);
    QString m_path;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Dataset> m_query;
    // Definition ids of KVX_N and KVX_E from init(), passed to the builders as decimal text.
    int m_n = 0;
    int m_e = 0;
};

void TestStatements::init()
{
    m_path = testsupport::createSchemaFile();
    testsupport::addPartner(m_path, 5, QStringLiteral("ALFA"), QStringLiteral("Alfa"),
                            QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                            QStringLiteral("Polna"), QStringLiteral("5"), 1, 0);
    testsupport::addPartner(m_path, 6, QStringLiteral("BETA"), QStringLiteral("Beta"),
                            QStringLiteral("30-001"), QStringLiteral("Kraków"),
                            QStringLiteral("Długa"), QStringLiteral("6"), 0, 1);
    // A definition besides the coordinate ones, added before them.
    testsupport::addDefinition(m_path, QStringLiteral("BRANZA"));
    m_n = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    m_e = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
    m_connection = std::make_unique<Connection>();
    // Connects straight to the SQLite file, without a TDS server.
    m_connection->setParams(testsupport::sqliteParams(m_path));
    m_query = std::make_unique<Dataset>(m_connection.get());
}

// Runs a write batch on the shared dataset; results are checked in the file afterwards.
void TestStatements::exec(const db::Batch &batch)
{
    m_query->setSql(batch);
    m_query->execSql();
}

void TestStatements::tsqlTextsAreTheDocumentedOnes_data()
{
    // Each row joins the tsql lines of a builder (both statements of a two-statement batch) and
    // compares them with the exact lines, blanks included.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    // Ids 4, 5 and 77 are passed in, yet none of them appears in the expected texts, which carry a
    // ? for each value.
    const QString idN = QStringLiteral("4"), idE = QStringLiteral("5"), id = QStringLiteral("77");
    const QString cols = "KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_CzyKopiowac,KnA_CzyKod,KnA_"
                         "CzyPrzenosic,KnA_CzyDrukowac,"
                         "KnA_CzyKopiowacDoVAT,KnA_WartoscTxt";
    const QString bracketed =
        "[KnA_DeAId],[KnA_PodmiotTyp],[KnA_PodmiotId],[KnA_CzyKopiowac],[KnA_CzyKod],"
        "[KnA_CzyPrzenosic],[KnA_CzyDrukowac],[KnA_CzyKopiowacDoVAT],[KnA_WartoscTxt]";
    QTest::newRow("attribute id query")
        << attributeIdQuery().tsql
        << QStringList{"select  ",
                       "(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_N') \"idN\" , ",
                       "(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_E') \"idE\"  "};
    // The definition insert batch: its second statement is the attribute id query itself.
    const db::Batch definitions = attributeDefinitionInsert();
    QTest::newRow("attribute definition insert")
        << definitions.at(0).tsql + definitions.at(1).tsql
        << QStringList{
               " INSERT INTO [CDN].[DefAtrybuty] ",
               "           ([DeA_Typ],[DeA_Kod],[DeA_Format],[DeA_Zalezny],[DeA_CzyKopiowacFA],"
               "[DeA_CzyKopiowacDoVAT],[DeA_CzyKod]  ",
               "           ,[DeA_CzyPrzenosic],[DeA_CzyDrukowac],[DeA_CzyPrzenosicNaDostawy],"
               "[DeA_CzyObowiazkowyDostawy],[DeA_ESklep]  ",
               "           "
               ",[DeA_TS_Export],[DeA_ImportAppId],[DeA_ImportRowId],[DeA_OpeZalID],[DeA_StaZalId],"
               "[DeA_TS_Zal],[DeA_OpeModID]  ",
               "           ,[DeA_StaModId],[DeA_JezykId],[DeA_TS_Mod],[DeA_Nazwa],[DeA_AnalizyBI]) "
               " ",
               "     VALUES        ",
               "           "
               "(2,'KVX_N',1,0,0,0,0,0,0,0,0,NULL,NULL,NULL,'9F2086CB-972B-43AZ-B97C-D163F75E2994',"
               "1,1,"
               "GETDATE(),1,1,1,GETDATE(),'Szerokość geograficzna',0), ",
               "           "
               "(2,'KVX_E',1,0,0,0,0,0,0,0,0,NULL,NULL,NULL,'10B08434-82BE-4D5Z-894C-615C023D4CE6',"
               "1,1,"
               "GETDATE(),1,1,1,GETDATE(),'Długość geograficzna',0)   ",
               "select  ",
               "(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_N') \"idN\" , ",
               "(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_E') \"idE\"  "};
    QTest::newRow("top 1 sub-selects (plot query lines)")
        << topOneSubSelectN().tsql + topOneSubSelectE().tsql
        << QStringList{" (select top 1 kna_wartosctxt from cdn.kntatrybuty   ",
                       " join cdn.defatrybuty on dea_kod = 'KVX_N' and dea_deaid = kna_deaid    ",
                       " where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"KVX_N\",  ",
                       " (select top 1 kna_wartosctxt from cdn.kntatrybuty ",
                       " join cdn.defatrybuty on dea_kod = 'KVX_E' and dea_deaid = kna_deaid   ",
                       " where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"KVX_E\"  "};
    QTest::newRow("legacy partner query")
        << legacyPartnerQuery().tsql
        << QStringList{"select knt_kntid \"ID\",knt_miasto,knt_kod "
                       "\"NAZWA\",rtrim(ltrim(knt_miasto+' '+knt_ulica+' '+"
                       "knt_nrdomu)) \"ADRES\", ",
                       "Knt_Rodzaj_Odbiorca , Knt_Rodzaj_Konkurencja,",
                       "(select kna_wartosctxt from cdn.kntatrybuty",
                       "join cdn.defatrybuty on dea_kod = 'N' and dea_deaid = kna_deaid ",
                       "where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"N\",",
                       "(select kna_wartosctxt from cdn.kntatrybuty",
                       "join cdn.defatrybuty on dea_kod = 'E' and dea_deaid = kna_deaid ",
                       "where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"E\"",
                       "from cdn.kontrahenci",
                       "where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)"};
    // The values "1" and "2" likewise appear only as placeholders.
    const db::Batch plain = plainCoordinateInsert(idN, idE, id, "1", "2");
    QTest::newRow("plain coordinate insert")
        << plain.at(0).tsql + plain.at(1).tsql
        << QStringList{" insert cdn.kntatrybuty (" + cols + ") values (?,1,?,0,0,0,0,0,?) ",
                       " insert cdn.kntatrybuty (" + cols + ") values (?,1,?,0,0,0,0,0,?) "};
    QTest::newRow("partner coordinate rows query")
        << partnerCoordinateRowsQuery(idN, idE, id).tsql
        << QStringList{
               " SELECT * FROM cdn.kntatrybuty where kna_deaid in (?,?) and kna_podmiotid = ? "
               "and kna_podmiottyp=1"};
    const db::Batch br = bracketedCoordinateInsert(idN, idE, id, "1", "2");
    QTest::newRow("bracketed coordinate insert")
        << br.at(0).tsql + br.at(1).tsql
        << QStringList{
               " insert cdn.kntatrybuty (" + bracketed + ") ", " values (?,1,?,0,0,0,0,0,?) ",
               " insert cdn.kntatrybuty (" + bracketed + ")  ", " values  (?,1,?,0,0,0,0,0,?) "};
    const db::Batch up = coordinateUpdate(idN, idE, id, "1", "2");
    QTest::newRow("coordinate update")
        << up.at(0).tsql + up.at(1).tsql
        << QStringList{" update cdn.kntatrybuty set kna_wartosctxt=? where kna_deaid=? and "
                       "kna_podmiotid = ? and kna_podmiottyp=1",
                       " update cdn.kntatrybuty set kna_wartosctxt=? where kna_deaid=? and "
                       "kna_podmiotid = ? and kna_podmiottyp=1"};
    // The same values, with the text in the fourth column instead of the last.
    const db::Batch v4 = valueFourthCoordinateInsert(idN, idE, id, "1", "2");
    const QString cols4 =
        "KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_WartoscTxt,KnA_CzyKopiowac,KnA_CzyKod,"
        "KnA_CzyPrzenosic,KnA_CzyDrukowac,KnA_CzyKopiowacDoVAT";
    QTest::newRow("value-fourth coordinate insert")
        << v4.at(0).tsql + v4.at(1).tsql
        << QStringList{" insert cdn.kntatrybuty (" + cols4 + ") values (?,1,?,?,0,0,0,0,0) ",
                       " insert cdn.kntatrybuty (" + cols4 + ") values (?,1,?,?,0,0,0,0,0) "};
}

void TestStatements::tsqlTextsAreTheDocumentedOnes()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QCOMPARE(lines, expected);
}

void TestStatements::attributeIdQueryAndDefinitionInsert_data()
{
    QTest::addColumn<bool>("latitude");
    QTest::addColumn<bool>("longitude");
    QTest::newRow("both") << true << true;
    QTest::newRow("KVX_N only") << true << false;
    QTest::newRow("KVX_E only") << false << true;
}

void TestStatements::attributeIdQueryAndDefinitionInsert()
{
    QFETCH(bool, latitude);
    QFETCH(bool, longitude);
    testsupport::sqliteExec(m_path,
                            QStringLiteral("delete from defatrybuty where DeA_Kod like 'KVX%'"));
    // The definition that is not requested is added back by hand, so the batch must create only
    // the requested ones while the id query still finds both.
    if (!latitude)
        testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
    if (!longitude)
        testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));

    // Opened, not merely executed, since the batch ends with the id query whose row is read.
    m_query->setSql(attributeDefinitionInsert(latitude, longitude));
    m_query->open();
    const QString idN = m_query->fieldByName(QStringLiteral("idN"));
    const QString idE = m_query->fieldByName(QStringLiteral("idE"));
    QVERIFY(!idN.isEmpty());
    QVERIFY(!idE.isEmpty());

    const auto rows = testsupport::sqliteRows(
        m_path,
        QStringLiteral(
            "select DeA_DeAId, DeA_Kod, DeA_Typ, DeA_Format, DeA_ImportRowId, DeA_Nazwa, "
            "DeA_ESklep is null, DeA_TS_Zal is not null, DeA_TS_Mod is not null, DeA_OpeZalID, "
            "DeA_JezykId, DeA_AnalizyBI from defatrybuty where DeA_Kod like 'KVX%' order by 2 "
            "desc"));
    // Ordered by code descending, KVX_N comes before KVX_E.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0], idN);
    QCOMPARE(rows[1][0], idE);
    // Only the definitions the batch wrote are checked field by field; a hand-added one is not.
    if (latitude)
        QCOMPARE(rows[0].mid(1),
                 (QStringList{"KVX_N", "2", "1", "9F2086CB-972B-43AZ-B97C-D163F75E2994",
                              "Szerokość geograficzna", "1", "1", "1", "1", "1", "0"}));
    if (longitude)
        QCOMPARE(rows[1].mid(1),
                 (QStringList{"KVX_E", "2", "1", "10B08434-82BE-4D5Z-894C-615C023D4CE6",
                              "Długość geograficzna", "1", "1", "1", "1", "1", "0"}));
}

void TestStatements::coordinateInsertsStoreHostileTextsUnchanged_data()
{
    QTest::addColumn<int>("form");
    QTest::newRow("plain") << 0;
    QTest::newRow("bracketed") << 1;
    QTest::newRow("value-fourth") << 2;
}

void TestStatements::coordinateInsertsStoreHostileTextsUnchanged()
{
    QFETCH(int, form);
    // The three insert builders share one signature, so a data row picks one by index.
    const auto build = form == 0   ? plainCoordinateInsert
                       : form == 1 ? bracketedCoordinateInsert
                                   : valueFourthCoordinateInsert;
    // Consecutive pairs of kHostile (0 with 1, 1 with 2, 2 with 3): three batches, each text
    // stored as N or E or both.
    for (int i = 0; i + 1 < kHostile.size(); ++i)
        exec(build(QString::number(m_n), QString::number(m_e), QStringLiteral("5"), kHostile[i],
                   kHostile[i + 1]));
    const auto rows = testsupport::sqliteRows(
        m_path, QStringLiteral(
                    "select KnA_DeAId, KnA_PodmiotTyp, KnA_PodmiotId, KnA_CzyKopiowac, KnA_CzyKod, "
                    "KnA_CzyPrzenosic, KnA_CzyDrukowac, KnA_CzyKopiowacDoVAT, KnA_WartoscTxt "
                    "from kntatrybuty order by KnA_KnAId"));
    // Two rows per batch: 2 × 3 = 6 for the four hostile texts.
    QCOMPARE(rows.size(), 2 * (kHostile.size() - 1));
    for (int i = 0; i + 1 < kHostile.size(); ++i) {
        // Each row keeps the fixed flag columns and its text, in insert order by KnA_KnAId.
        QCOMPARE(rows[2 * i], (QStringList{QString::number(m_n), "1", "5", "0", "0", "0", "0", "0",
                                           kHostile[i]}));
        QCOMPARE(rows[2 * i + 1], (QStringList{QString::number(m_e), "1", "5", "0", "0", "0", "0",
                                               "0", kHostile[i + 1]}));
    }
}

void TestStatements::rowsQueryAndUpdate()
{
    const QString n = QString::number(m_n), e = QString::number(m_e);
    exec(
        plainCoordinateInsert(n, e, QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("2")));
    exec(
        plainCoordinateInsert(n, e, QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("4")));
    // A row of another definition is no coordinate row.
    testsupport::addAttribute(m_path, 1, 5, QStringLiteral("handel"));

    m_query->setSql(partnerCoordinateRowsQuery(n, e, QStringLiteral("5")));
    m_query->open();
    // Only partner 5's two coordinate rows, not the row of the other definition.
    QCOMPARE(m_query->recordCount(), 2);

    // The update with hostile texts touches only partner 5's coordinate rows.
    exec(coordinateUpdate(n, e, QStringLiteral("5"), kHostile[0], kHostile[1]));
    // Partner 6 and the other-definition row, inserted last, keep their values.
    QCOMPARE(testsupport::sqliteRows(
                 m_path, QStringLiteral("select KnA_PodmiotId, KnA_WartoscTxt from kntatrybuty "
                                        "order by KnA_KnAId")),
             (QList<QStringList>{
                 {"5", kHostile[0]}, {"5", kHostile[1]}, {"6", "3"}, {"6", "4"}, {"5", "handel"}}));
    // Nothing to update: nothing changes.
    exec(coordinateUpdate(n, e, QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("9")));
    // An update for partner 7, who has no rows, writes nothing.
    QCOMPARE(
        testsupport::sqliteRows(
            m_path, QStringLiteral("select count(*) from kntatrybuty where KnA_WartoscTxt='9'"))
            .at(0)
            .at(0),
        QStringLiteral("0"));
}

void TestStatements::subSelectsFindValuesByCode()
{
    // Definitions with the codes N and E, which the legacy query looks up.
    const int legacyN = testsupport::addDefinition(m_path, QStringLiteral("N"));
    const int legacyE = testsupport::addDefinition(m_path, QStringLiteral("E"));
    testsupport::addAttribute(m_path, m_n, 5, kHostile[1]);
    testsupport::addAttribute(m_path, m_n, 5,
                              QStringLiteral("duplikat")); // top 1 takes one of them
    testsupport::addAttribute(m_path, m_e, 5, QStringLiteral("21.0"));
    testsupport::addAttribute(m_path, legacyN, 6, QStringLiteral("50.06"));
    testsupport::addAttribute(m_path, legacyE, 6, QStringLiteral("19.94"));

    // The fragments inside a query over the partners, as the plot query has them.
    db::Statement query;
    // Only the SQLite form is set, as this connection runs on SQLite.
    query.sqlite = QStringList{QStringLiteral(" select knt_kntid \"ID\", ")} +
                   topOneSubSelectN().sqlite + topOneSubSelectE().sqlite +
                   QStringList{QStringLiteral(" from cdn.kontrahenci order by knt_kntid ")};
    m_query->setSql(query);
    m_query->open();
    QCOMPARE(m_query->recordCount(), 2);
    // The first-added of partner 5's two KVX_N values is the one expected from top 1.
    QCOMPARE(m_query->fieldByName(QStringLiteral("KVX_N")), kHostile[1]);
    QCOMPARE(m_query->fieldByName(QStringLiteral("KVX_E")), QStringLiteral("21.0"));
    m_query->next();
    // Partner 6 has no KVX rows, so the sub-select gives an empty value.
    QCOMPARE(m_query->fieldByName(QStringLiteral("KVX_N")), QString());

    m_query->setSql(legacyPartnerQuery());
    m_query->open();
    // Partner 5 has KVX rows but none under code N, so N is empty: the sub-selects match by
    // definition code.
    QCOMPARE(m_query->fieldByName(QStringLiteral("N")), QString());
    QCOMPARE(m_query->fieldByName(QStringLiteral("ADRES")), QStringLiteral("Warszawa Polna 5"));
    m_query->next();
    // Partner 6's legacy N and E rows are found.
    QCOMPARE(m_query->fieldByName(QStringLiteral("N")), QStringLiteral("50.06"));
    QCOMPARE(m_query->fieldByName(QStringLiteral("E")), QStringLiteral("19.94"));
    // Partner 6 was added with the competitor flag set.
    QCOMPARE(m_query->fieldByName(QStringLiteral("Knt_Rodzaj_Konkurencja")), QStringLiteral("1"));
}

QTEST_MAIN(TestStatements)
#include "test_statements.moc"
