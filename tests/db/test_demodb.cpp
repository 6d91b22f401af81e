/*
 * Builds demo SQLite databases with db::demo::build and checks them both with direct SQL through
 * the test helpers and through the program's own Dataset queries. The tests cover the default
 * 300-partner build, a fresh build without coordinate definitions into which
 * ensureCoordinateAttributes adds them exactly once, a 10000-partner build, and refusing to build
 * over an existing file. Each test writes to its own file name in testsupport::tempDir().
 */
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/DemoDatabase.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

using db::Connection;
using db::Dataset;

class TestDemoDb : public QObject
{
    Q_OBJECT

  private slots:
    void defaultDemo();
    void freshDemoGetsDefinitionsOnce();
    void largeDemo();
    void existingFileIsKept();

  private:
    // Returns the first cell of the first row unchecked, so callers pass queries that always
    // return a row, such as count(*) or group_concat.
    static QString scalar(const QString &path, const QString &sql)
    {
        return testsupport::sqliteRows(path, sql).at(0).at(0);
    }
};

void TestDemoDb::defaultDemo()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/demo.sqlite");
    const db::demo::Summary summary = db::demo::build(path);
    QCOMPARE(summary.partners, 300);
    QCOMPARE(scalar(path, "select count(*) from kontrahenci"), QStringLiteral("300"));
    // The coordinate split is checked only loosely, apart from summing to all 300 partners.
    QCOMPARE(summary.withCoordinates + summary.withoutCoordinates, 300);
    QVERIFY(summary.withCoordinates > 200);
    QVERIFY(summary.withoutCoordinates > 10);
    QVERIFY(summary.legacy > 0);
    QVERIFY(summary.regon > 0);

    // The partners every run leaves out.
    QCOMPARE(scalar(path,
                    "select Knt_Rodzaj_Odbiorca + Knt_Rodzaj_Konkurencja > 0 from kontrahenci "
                    "where Knt_KntId = 1"),
             QStringLiteral("1"));
    QCOMPARE(scalar(path, "select count(*) from kontrahenci where Knt_Rodzaj_Odbiorca = 0 and "
                          "Knt_Rodzaj_Konkurencja = 0"),
             QStringLiteral("1"));
    // Exactly one partner has an empty address; since the loop below skips only id 3 and requires
    // every other address to be filled, that partner must be id 3.
    QCOMPARE(
        scalar(path,
               "select count(*) from kontrahenci where Knt_KodPocztowy = '' and Knt_Ulica = '' "
               "and Knt_Miasto = ''"),
        QStringLiteral("1"));
    QVERIFY(scalar(path, "select count(*) from kontrahenci where Knt_Rodzaj_Odbiorca=1 and "
                         "Knt_Rodzaj_Konkurencja=1")
                .toInt() > 0);
    QVERIFY(scalar(path, "select count(*) from kontrahenci where Knt_Rodzaj_Odbiorca=0 and "
                         "Knt_Rodzaj_Konkurencja=1")
                .toInt() > 0);

    // Real-looking addresses, with Polish letters.
    const QRegularExpression postal(QStringLiteral("^\\d\\d-\\d\\d\\d$"));
    for (const QStringList &row :
         testsupport::sqliteRows(path, "select Knt_KodPocztowy, Knt_Miasto, Knt_Ulica, Knt_NrDomu "
                                       "from kontrahenci where Knt_KntId<>3"))
        QVERIFY2(postal.match(row[0]).hasMatch() && !row[1].isEmpty() && !row[2].isEmpty() &&
                     !row[3].isEmpty(),
                 qPrintable(row.join(QLatin1Char('|'))));
    QVERIFY(
        scalar(path,
               "select count(*) from kontrahenci where Knt_Miasto in ('Łódź','Kraków','Gdańsk')")
            .toInt() > 0);

    // Exactly one definition per code; each partner with coordinates has one row
    // of each, inside Poland.
    for (const char *code : {"KVX_N", "KVX_E", "N", "E"})
        QCOMPARE(
            scalar(path,
                   QStringLiteral("select count(*) from defatrybuty where DeA_Kod='%1'").arg(code)),
            QStringLiteral("1"));
    const auto coordinates = testsupport::sqliteRows(
        path, "select n.KnA_WartoscTxt, e.KnA_WartoscTxt from kntatrybuty n "
              "join defatrybuty dn on dn.DeA_DeAId=n.KnA_DeAId and dn.DeA_Kod='KVX_N' "
              "join kntatrybuty e on e.KnA_PodmiotId=n.KnA_PodmiotId "
              "join defatrybuty de on de.DeA_DeAId=e.KnA_DeAId and de.DeA_Kod='KVX_E'");
    QCOMPARE(coordinates.size(), summary.withCoordinates);
    for (const QStringList &row : coordinates) {
        const double lat = row[0].toDouble();
        const double lon = row[1].toDouble();
        // Latitude must lie between 49 and 54.9 and longitude between 14.1 and 24.2, strict at
        // both ends.
        QVERIFY2(lat > 49.0 && lat < 54.9 && lon > 14.1 && lon < 24.2,
                 qPrintable(row.join(QLatin1Char(' '))));
    }
    // summary.regon must equal the number of partners whose regon has an N followed later by an E.
    QCOMPARE(
        scalar(path,
               "select count(*) from kontrahenci where knt_regon<>'' and knt_regon like '%N%E%'"),
        QString::number(summary.regon));

    // The program's own queries run on it through the embedded engine.
    Connection connection;
    connection.setParams(testsupport::sqliteParams(path));
    Dataset query(&connection);
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.recordCount(), 299);
    query.setFilter(QStringLiteral("N is null"));
    query.setFiltered(true);
    // The filter drops the summary.legacy partners whose N is not null from the 299 rows.
    QCOMPARE(query.recordCount(), 299 - summary.legacy);
}

void TestDemoDb::freshDemoGetsDefinitionsOnce()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/fresh.sqlite");
    db::demo::Options options;
    options.fresh = true;
    const db::demo::Summary summary = db::demo::build(path, options);
    // A fresh build has no KVX definitions, so no partner has coordinates yet.
    QCOMPARE(summary.withCoordinates, 0);
    QCOMPARE(scalar(path, "select count(*) from defatrybuty where DeA_Kod like 'KVX%'"),
             QStringLiteral("0"));

    Connection connection;
    connection.setParams(testsupport::sqliteParams(path));
    Dataset ADQuery1(&connection);
    Dataset Qinsert(&connection);
    ADQuery1.setSql(db::sql::legacyPartnerQuery());
    QStringList notices;
    const auto notice = [&](const QString &text) { notices << text; };
    // The first call creates both definitions and sends one notice; the second finds them and
    // sends none, leaving exactly two KVX rows.
    const db::AttributeIds ids = db::ensureCoordinateAttributes(ADQuery1, Qinsert, notice);
    QCOMPARE(notices.size(), 1);
    db::ensureCoordinateAttributes(ADQuery1, Qinsert, notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(scalar(path, "select count(*) from defatrybuty where DeA_Kod like 'KVX%'"),
             QStringLiteral("2"));
    // Coordinates stored for partner 4 with the returned ids give one row per definition, two in
    // all.
    db::storeCoordinates(Qinsert, ids.idN, ids.idE, QStringLiteral("4"), QStringLiteral("52.1"),
                         QStringLiteral("21.0"));
    QCOMPARE(scalar(path, "select count(*) from kntatrybuty where KnA_PodmiotId=4 and KnA_DeAId in "
                          "(select DeA_DeAId "
                          "from defatrybuty where DeA_Kod like 'KVX%')"),
             QStringLiteral("2"));
}

void TestDemoDb::largeDemo()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/large.sqlite");
    db::demo::Options options;
    options.partners = 10000;
    options.withoutCoordinates = 0;
    const db::demo::Summary summary = db::demo::build(path, options);
    // Even with withoutCoordinates at 0, three of the 10000 partners get no coordinates.
    QCOMPARE(summary.withCoordinates, 9997);
    QCOMPARE(scalar(path, "select count(distinct Knt_Kod) from kontrahenci"),
             QStringLiteral("10000"));
    // Exactly one index must exist on kntatrybuty.
    QCOMPARE(
        scalar(path,
               "select count(*) from sqlite_master where type='index' and tbl_name='kntatrybuty'"),
        QStringLiteral("1"));
}

void TestDemoDb::existingFileIsKept()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/keep.sqlite");
    db::demo::build(path);
    const QString before = scalar(path, "select group_concat(Knt_Nazwa1) from kontrahenci");
    // A second build on the same path must throw and leave every partner name as it was.
    QVERIFY_THROWS_EXCEPTION(db::DatabaseError, db::demo::build(path));
    QCOMPARE(scalar(path, "select group_concat(Knt_Nazwa1) from kontrahenci"), before);
}

QTEST_MAIN(TestDemoDb)
#include "test_demodb.moc"
