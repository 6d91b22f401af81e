/*
 * Checks the REGON coordinate import on an SQLite test database. It covers how a REGON text is cut
 * into pieces at the letter E and which texts yield a latitude and longitude or are skipped. It
 * pins the exact text of the REGON partner query and runs the full import twice. The pure
 * functions are fed from data tables. The import test drives the importer through two datasets on
 * one connection and checks the stored attribute rows, the summary line, the attribute ids it
 * fills in and the single notice it sends.
 */
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "tools/RegonImport.h"

#include <QtTest>

class TestRegonImport : public QObject
{
    Q_OBJECT

  private slots:
    void pieces_data();
    void pieces();
    void coordinates_data();
    void coordinates();
    void regonQueryText();
    void importTwiceStoresOneRowPerDefinition();
};

// Each row gives a text and the pieces regonPieces must return; it cuts at upper-case E outside
// quotes, and the first piece keeps its leading N.
void TestRegonImport::pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // The cut removes only the E itself, so the blank before each E stays at the end of the piece
    // before it.
    QTest::newRow("pieces keep their blanks")
        << "N51.1 E17.0 E5" << QStringList{"N51.1 ", "17.0 ", "5"};
    // Leading, doubled and trailing E's each leave an empty piece, and none of those is kept, so
    // only "N1" and "2" remain.
    QTest::newRow("empty pieces dropped") << "EEN1EE2E" << QStringList{"N1", "2"};
    // A line end cuts like an E and belongs to no piece; in "2\nE3" the line end cuts after "2",
    // and the E right after it leaves only an empty piece, which is dropped.
    QTest::newRow("line ends cut and are skipped at a piece's start")
        << "\r\nN1\r\n2\nE3" << QStringList{"N1", "2", "3"};
    // Inside a quoted run an E is plain text, and the other quote sign does not end the run: the
    // single quote inside "2E'" neither closes the double quotes nor opens a run.
    QTest::newRow("E inside quotes does not cut, quotes stay")
        << "N'5E1'E\"2E'\"E3" << QStringList{"N'5E1'", "\"2E'\"", "3"};
    // With no closing quote every later E stays inside the run, so the whole text is one piece.
    QTest::newRow("an open quote runs to the end") << "N1'E2E3" << QStringList{"N1'E2E3"};
    // The NUL is appended as QChar() because a C string literal would end there; everything after
    // it, E3 included, is ignored.
    QTest::newRow("a NUL ends the text")
        << QString("N1E2") + QChar() + "E3" << QStringList{"N1", "2"};
}

void TestRegonImport::pieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(tools::regonPieces(text), expected);
}

// Each row is a REGON text, whether coordinates are found in it, and the latitude and longitude
// texts expected.
void TestRegonImport::coordinates_data()
{
    QTest::addColumn<QString>("regon");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    // Rows from this helper are named by the REGON text itself; the expected values are strings,
    // so "17.0" must come back as "17.0" and not as a reformatted number.
    const auto found = [](const char *regon, const char *lat, const char *lng) {
        QTest::newRow(regon) << QString::fromUtf8(regon) << true << QString(lat) << QString(lng);
    };
    const auto skipped = [](const char *name, const QString &regon) {
        QTest::newRow(name) << regon << false << QString() << QString();
    };
    found("N51.1 E17.0", "51.1", "17.0");
    // The letters may be lower case and a comma may separate the two parts.
    found("n51.1,e17.0", "51.1", "17.0");
    found("N51.1E17.0", "51.1", "17.0"); // no separator: the last digit stays
    found("N 51.1 E 17.0", "51.1", "17.0");
    // Anything after the second piece is ignored, so the trailing "E5" changes nothing.
    found("N51.1 E17.0 E5", "51.1", "17.0");
    QTest::newRow("line break as the separator") << "N51.1\r\nE17.0" << true << "51.1"
                                                 << "17.0";
    // Minus signs are kept, and both ends of the ranges are accepted: 90 for latitude and -180 for
    // longitude.
    found("n-33.9,e-70.65", "-33.9", "-70.65");
    found("N90 E-180", "90", "-180");
    // Skipped rows expect no value at all and carry a name of their own instead of the REGON text.
    skipped("only NE", "NE");
    skipped("ends after E", "N51.1 E");
    skipped("latitude out of range", "N90.5 E17.0");
    skipped("longitude out of range", "N51.1 E180.01");
    // Only a dot is a decimal sign; "51,1" is not read as 51.1.
    skipped("decimal comma", "N51,1 E17,0");
    skipped("not a number", "N51.1 E17.0x");
    skipped("quoted", "N51.1 E'17.0'");
    // A closing quote and a statement after the longitude make it not a number, so nothing is
    // taken from this text.
    skipped("statement in the text", "N51.1 E17.0'); delete from cdn.kntatrybuty; --");
    // Only the ASCII letter E cuts; the Polish ę does not count, so no longitude is found.
    skipped("Polish e is no E", QStringLiteral("N51.1 ę17.0"));
}

void TestRegonImport::coordinates()
{
    QFETCH(QString, regon);
    QFETCH(bool, found);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    // The values are compared only when something is found; a skipped text must give an empty
    // optional.
    const std::optional<tools::RegonCoordinates> c = tools::parseRegonCoordinates(regon);
    QCOMPARE(c.has_value(), found);
    if (c) {
        QCOMPARE(c->latitude, latitude);
        QCOMPARE(c->longitude, longitude);
    }
}

// Pins the T-SQL lines of the REGON query, the first one empty: partner id, code, address and
// REGON, plus the N and E attribute texts of that partner with subject type 1, for partners whose
// REGON is not empty and holds an N with an E somewhere after it.
void TestRegonImport::regonQueryText()
{
    const QStringList expected = {
        "",
        "select  knt_kntid \"ID\",knt_kod \"NAZWA\",knt_miasto+' '+knt_ulica+' '+knt_nrdomu "
        "\"ADRES\",knt_regon \"regon\"",
        ",(select kna_wartosctxt from cdn.kntatrybuty",
        "join cdn.defatrybuty on dea_kod = 'N' and dea_deaid = kna_deaid",
        "where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"N\",",
        "(select kna_wartosctxt from cdn.kntatrybuty",
        "join cdn.defatrybuty on dea_kod = 'E' and dea_deaid = kna_deaid",
        "where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"E\"",
        "from cdn.kontrahenci where knt_regon<>'' and knt_regon  like '%N%E%'"};
    QCOMPARE(db::sql::regonQuery().tsql, expected);
}

// The whole import on a real database, run twice: the first run creates the
// definitions (after the notice) and stores; the second finds the rows the
// first stored, puts back a value changed in between, and adds no row.
void TestRegonImport::importTwiceStoresOneRowPerDefinition()
{
    const QString path = testsupport::createSchemaFile();
    struct P {
        int id;
        const char *regon;
        int customer;
    };
    // Eight partners: three give rows, three pass the REGON query's LIKE pattern but are skipped,
    // and two fail the pattern and are never read, which makes the summary's 3 and 3.
    const QList<P> partners = {
        {1, "N51.1 E17.0", 1},  // stored
        {2, "n52.25,e21.0", 0}, // stored: customers or not
        {3, "N51.1E17.0", 1},   // stored, the latitude whole
        {4, "NE", 1},           // skipped
        {5, "N95 E17", 1},      // skipped: out of range
        {8, nullptr, 1},        // skipped: longer than any REGON, though it starts well
        {6, "5213000000", 1},   // not selected: no N...E
        {7, "", 1},             // not selected
    };
    for (const P &p : partners) {
        testsupport::addPartner(path, p.id, QStringLiteral("K%1").arg(p.id), QString(), QString(),
                                QStringLiteral("Kraków"), QString(), QString(), p.customer, 0);
        // A null entry gets a valid coordinate text padded with maxRegonLength blanks, so it
        // parses yet is longer than tools::maxRegonLength.
        testsupport::sqliteExec(
            path, QStringLiteral("update kontrahenci set Knt_Regon=? where Knt_KntId=?"),
            {p.regon ? QString::fromUtf8(p.regon)
                     : QStringLiteral("N51.1 E17.0") + QString(tools::maxRegonLength, u' '),
             p.id});
    }

    db::Connection connection;
    connection.setParams(testsupport::sqliteParams(path));
    // The partner dataset starts on the legacy partner query; the importer runs the REGON query on
    // it and leaves that text in place, which is checked after each run.
    db::Dataset ADQuery1(&connection);
    ADQuery1.setSql(db::sql::legacyPartnerQuery());
    db::Dataset Qinsert(&connection);
    // Empty before the first run; the importer fills in the ids of the two attribute definitions,
    // and the second run reuses them.
    db::AttributeIds ids;
    QStringList notices;
    const auto notice = [&notices](const QString &text) { notices << text; };

    const auto stored = [&path] {
        return testsupport::sqliteRows(
            path, QStringLiteral("select KnA_PodmiotId, DeA_Kod, KnA_WartoscTxt, KnA_PodmiotTyp "
                                 "from kntatrybuty join defatrybuty on DeA_DeAId=KnA_DeAId "
                                 "order by KnA_PodmiotId, DeA_Kod desc"));
    };
    // Sorted by partner and then by code descending, so KVX_N comes before KVX_E; partner 2 is not
    // a customer yet gets subject type 1 like the rest.
    const QList<QStringList> expected = {
        {"1", "KVX_N", "51.1", "1"}, {"1", "KVX_E", "17.0", "1"}, {"2", "KVX_N", "52.25", "1"},
        {"2", "KVX_E", "21.0", "1"}, {"3", "KVX_N", "51.1", "1"}, {"3", "KVX_E", "17.0", "1"},
    };

    for (int run = 1; run <= 2; ++run) {
        // Between the runs partner 1's N value is set to 0.0 through the id found in the first
        // run; the second run must write 51.1 back instead of adding a row.
        if (run == 2)
            testsupport::sqliteExec(
                path,
                QStringLiteral("update kntatrybuty set KnA_WartoscTxt='0.0' where "
                               "KnA_PodmiotId=1 and KnA_DeAId=?"),
                {ids.idN});
        const tools::RegonImportResult result =
            tools::importRegonCoordinates(ADQuery1, Qinsert, ids, notice);
        // Both runs report 3 imported and 3 skipped, so rows updated in place still count as
        // imported.
        QCOMPARE(tools::regonImportSummary(result),
                 QStringLiteral("Zaimportowano: 3, Pominięto: 3"));
        QCOMPARE(stored(), expected);
        QVERIFY(!ids.idN.isEmpty() && !ids.idE.isEmpty());
        // The partner query keeps the REGON query; its rows were read once
        // and not kept, so it is closed.
        QCOMPARE(ADQuery1.sql().first().sqlite, db::sql::regonQuery().sqlite);
        QVERIFY(!ADQuery1.active());
    }
    // Only the run that creates the definitions sends the notice, so it appears once over two
    // runs, and exactly two definitions exist afterwards.
    QCOMPARE(notices, QStringList{db::coordinateAttributesNotice()});
    QCOMPARE(testsupport::sqliteRows(path, QStringLiteral("select count(*) from defatrybuty")),
             QList<QStringList>{{"2"}});
}

QTEST_GUILESS_MAIN(TestRegonImport)
#include "test_tools_regonimport.moc"
