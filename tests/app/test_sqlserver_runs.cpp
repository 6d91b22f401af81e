// Plot runs over the SQL Server path: the real program (batch mode) and the
// real finder, through Qt's ODBC driver and FreeTDS, against the loopback
// server that speaks SQL Server's wire protocol over a SQLite file.

#include "map/MapBridge.h"
#include "windows/UnitM2.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "windows/Unit3map.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/MainWindowStandIn.h"
#include "tests/support/TdsServer.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace
{

// Holds non-ASCII letters, a semicolon and a closing brace, which ODBC connection strings treat as
// delimiters; wrongPassword checks that its fragment "gęślą" never reaches the output.
const QString password = QStringLiteral("Zażółć;gęślą}jaźń");
// The line each run prints first, before any partner; both batch runs and the finder's log expect
// it verbatim.
const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

// One database for the runs: ids far from the numbers the statements hold.
QString fixtureDatabase()
{
    // Ids 4711 to 4713 are long enough that the literal scan in plotTwiceOverTheServer can tell a
    // bound id from one written into a statement's text. ZERO, at id 1, is in the table but gets
    // no line in the expected batch output, and no address of GAMMA is ever answered by the
    // geocoder.
    const QString db = testsupport::createSchemaFile();
    testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1, 0);
    testsupport::addPartner(db, 4711, "ŁOŚ", "Łoś i Żuraw", "00-001", "Warszawa", "Polna", "5", 1,
                            0);
    testsupport::addPartner(db, 4712, "ŚWIT", "Świt", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
    testsupport::addPartner(db, 4713, "GAMMA", "Gamma", "99-999", "Nibylandia", "Krzywa", "3", 1,
                            1);
    return db;
}

// The server over the file, with the fixture's SQL login.
bool startServer(testsupport::TdsServer &server, const QString &db)
{
    // The server reads and writes the same SQLite file that sqliteRows later inspects, so what the
    // program stored over ODBC is checked directly in the file.
    testsupport::TdsServer::Options options;
    options.sqliteFile = db;
    options.password = password;
    return server.start(options);
}

QStringList lines(const QString &out)
{
    // Dropping empty parts removes the element a trailing newline would leave, so the lists
    // compare line for line.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class SqlServerRunsTest : public QObject
{
    Q_OBJECT
  private slots:
    void plotTwiceOverTheServer()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        // Only ŁOŚ's full address and ŚWIT's postal code with city are answered; ŚWIT's full
        // address and every query for GAMMA get no result.
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        const QString db = fixtureDatabase();
        testsupport::TdsServer server;
        QVERIFY2(startServer(server, db), qPrintable(server.errorText()));
        const QString settings = testsupport::writeBatchSettings(
            server.serverName(), geocoder.url(), password, QStringLiteral("CDN_Firma"));

        // Worked through the expected output: GAMMA is tried three times, each retry marked by one
        // more dash, and fails; ŁOŚ is found at once; ŚWIT fails on its full address and is found
        // on the second try. That gives 1 current (the office line), 2 new and 1 not found, and
        // exit code 1 comes with the one partner not found.
        const testsupport::BatchResult first = testsupport::runBatch(ZORVIK_BINARY, settings);
        QVERIFY2(first.exitCode == 1, qPrintable(first.err));
        // In the order of the codes as the server sorts them.
        QCOMPARE(lines(first.out),
                 QStringList({office, "BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "- BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "-- BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "NOWY(ŁOŚ): \"00-001, Polna 5, Warszawa\"",
                              "BŁAD(ŚWIT): \"80-001, Leśna 2, Gdańsk\"",
                              "- NOWY(ŚWIT): \"80-001, Leśna 2, Gdańsk\"",
                              "Aktualnych: 1, Nowych: 2, Nie znalezionych: 1"}));
        // The warning on stderr announces that the attribute definitions will be created; the
        // second run must not print it, since by then they exist.
        QVERIFY(first.err.contains(QStringLiteral("Uwaga, program założy nowe atrybuty")));
        // The definitions, with their Polish names intact.
        QCOMPARE(testsupport::sqliteRows(
                     db, "select DeA_Kod, DeA_Nazwa from defatrybuty order by DeA_Kod desc"),
                 (QList<QStringList>{{"KVX_N", "Szerokość geograficzna"},
                                     {"KVX_E", "Długość geograficzna"}}));
        // Exactly one row per definition of each found partner.
        QCOMPARE(testsupport::sqliteRows(
                     db, "select KnA_PodmiotId, d.DeA_Kod, KnA_WartoscTxt from kntatrybuty "
                         "join defatrybuty d on d.DeA_DeAId=KnA_DeAId "
                         "order by KnA_PodmiotId, d.DeA_Kod desc"),
                 (QList<QStringList>{{"4711", "KVX_N", "52.2296756"},
                                     {"4711", "KVX_E", "21.0122287"},
                                     {"4712", "KVX_N", "54.35205"},
                                     {"4712", "KVX_E", "18.64637"}}));

        // Every id and coordinate reached the server as a bound parameter.
        for (const QString &text : server.statementTexts()) {
            // No id or coordinate from the fixture or the geocoder may appear as text in any
            // statement the server received.
            for (const char *literal : {"4711", "4712", "52.2296756", "18.64637"})
                QVERIFY2(!text.contains(QLatin1String(literal)), qPrintable(text));
        }
        // The partners' writes are grouped into one committed transaction,
        // each partner's rows after a savepoint of their own; nothing is
        // written outside a transaction.
        int commits = 0;
        // Walks the server's log in order: "tm" entries are transaction events, all other entries
        // carry a statement's text.
        int savepoints = 0;
        bool inTransaction = false;
        for (const QJsonObject &entry : server.log()) {
            const QString kind = entry.value(QStringLiteral("kind")).toString();
            if (kind == QLatin1String("tm")) {
                const QString event = entry.value(QStringLiteral("event")).toString();
                if (event == QLatin1String("begin"))
                    inTransaction = true;
                if (event == QLatin1String("commit") || event == QLatin1String("rollback")) {
                    commits += event == QLatin1String("commit");
                    // After a commit or rollback the server reports in begin_new whether a new
                    // transaction opened at once, so the flag follows that value rather than
                    // dropping to false.
                    inTransaction = entry.value(QStringLiteral("begin_new")).toBool();
                }
                continue;
            }
            const QString sql = entry.value(QStringLiteral("sql")).toString().toLower();
            // A savepoint, or an insert or update on kntatrybuty, seen outside a transaction fails
            // the check on the spot with the statement shown.
            if (sql.contains(QLatin1String("save transaction"))) {
                QVERIFY2(inTransaction, qPrintable(sql));
                ++savepoints;
            }
            if (sql.contains(QLatin1String("kntatrybuty")) &&
                (sql.contains(QLatin1String("insert")) || sql.contains(QLatin1String("update"))))
                QVERIFY2(inTransaction, qPrintable(sql));
        }
        // Exactly one commit: the partners' writes may not be spread over several transactions,
        // and rollbacks are not counted.
        QCOMPARE(commits, 1);
        // (A statement prepared once is logged by its text the first time.)
        QVERIFY(savepoints >= 1);

        // The second run places the stored ones and asks only for the last one.
        geocoder.clearQueries();
        // Same settings and database as the first run, now with both attributes already stored for
        // ŁOŚ and ŚWIT.
        const testsupport::BatchResult second = testsupport::runBatch(ZORVIK_BINARY, settings);
        QCOMPARE(second.exitCode, 1);
        QVERIFY(
            second.out.endsWith(QStringLiteral("Aktualnych: 3, Nowych: 0, Nie znalezionych: 1\n")));
        QVERIFY(!second.err.contains(QStringLiteral("Uwaga")));
        // Three queries are GAMMA's three attempts from the first run; ŁOŚ and ŚWIT are placed
        // from their stored coordinates without asking the geocoder.
        QCOMPARE(geocoder.queries().size(), 3);
    }

    // "Szukaj" lists the partners from the server, Polish letters intact;
    // "Pokaż" places the chosen one and stores what the geocoder found.
    void finderOverTheServer()
    {
        // The scoped sink collects the messages the windows would show, so the test can assert
        // afterwards that none of them was an error.
        ui::RecordingSink sink;
        ui::ScopedSink scoped(&sink);
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        // Here ŚWIT's full address is answered, so the finder places it on the first try and logs
        // no BŁAD line for it.
        geocoder.setFound(QStringLiteral("80-001, Leśna 2, Gdańsk"), "54.35205", "18.64637");
        const QString db = fixtureDatabase();
        testsupport::TdsServer server;
        QVERIFY2(startServer(server, db), qPrintable(server.errorText()));

        standin::Host host(db);
        host.serverName = server.serverName();
        host.database = QStringLiteral("CDN_Firma");
        host.password = password;
        host.session.ADConnection1()->setOdbcDriver(QStringLiteral("FreeTDS"));
        webmap::MapSettings settings;
        settings.tileUrl = geocoder.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        settings.geocoderUrl = geocoder.url();
        QWebEngineView browser;
        browser.resize(600, 400);
        webmap::WebMapPage page(browser.page()->profile(), settings);
        browser.setPage(page.page());
        host.session.setMapPage(&page);
        TForm2 progress(host.session, &host.window_);
        // The progress window does the geocoding; its wait per query is shortened to half a
        // second.
        progress.run()->setGeocodeWaitMs(500);
        TForm3 finder(host.session, &host, &progress);

        finder.openQuery();
        // All four fixture partners come back, ZERO included, though the batch output never lists
        // it.
        QCOMPARE(finder.ADQuery1->recordCount(), 4);
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            finder.ADQuery1->moveTo(i);
            names << finder.ADQuery1->fieldByName(QStringLiteral("knt_kod")) + QLatin1Char('/') +
                         finder.ADQuery1->fieldByName(QStringLiteral("knt_nazwa1"));
        }
        QVERIFY2(names.contains(QStringLiteral("ŁOŚ/Łoś i Żuraw")), qPrintable(names.join(',')));
        QVERIFY(names.contains(QStringLiteral("ŚWIT/Świt")));

        // "ś" as a keyboard layout delivers it, then "w".
        finder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&finder));
        finder.edit6->setFocus(Qt::TabFocusReason);
        // The first letter arrives as a key event with no key code and only its text, as a
        // keyboard layout delivers "ś"; "ś" then "w" must leave the query positioned on ŚWIT.
        QTest::sendKeyEvent(QTest::Click, finder.edit6, Qt::Key_unknown, QStringLiteral("ś"),
                            Qt::NoModifier);
        QTest::keyClicks(finder.edit6, QStringLiteral("w"));
        QCOMPARE(finder.ADQuery1->fieldByName(QStringLiteral("knt_kod")), QStringLiteral("ŚWIT"));
        // Places the chosen partner: the log gets the office line and ŚWIT as new, and two rows,
        // one per coordinate, are stored for id 4712.
        finder.Button1Click();
        QVERIFY2(!sink.anyError(), qPrintable((sink.errors + sink.databaseErrors).join('\n')));
        QCOMPARE(progress.logLines(),
                 QStringList({office, "NOWY(ŚWIT): \"80-001, Leśna 2, Gdańsk\""}));
        QCOMPARE(testsupport::sqliteRows(
                     db, "select count(*) from kntatrybuty where KnA_PodmiotId=4712"),
                 QList<QStringList>{{"2"}});
    }

    void wrongPassword()
    {
        testsupport::TdsServer server;
        QVERIFY2(startServer(server, fixtureDatabase()), qPrintable(server.errorText()));
        // The wrong password wraps the right one, so output that echoed it would also hold the
        // fragment checked below.
        const QString wrong = QStringLiteral("Nie%1To").arg(password);
        // No geocoder is started here; the run is expected to stop at the login with exit code 2
        // and the server's own message.
        const testsupport::BatchResult r = testsupport::runBatch(
            ZORVIK_BINARY, testsupport::writeBatchSettings(
                               server.serverName(), QStringLiteral("http://127.0.0.1:9/search"),
                               wrong, QStringLiteral("CDN_Firma")));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Login failed for user 'sa'.")), qPrintable(r.err));
        QVERIFY(!r.err.contains(wrong) && !r.out.contains(wrong));
        // The fragment of the right password must not appear in stderr either.
        QVERIFY(!r.err.contains(QStringLiteral("gęślą")));
    }

    // The server goes away between two partners: the run ends with the
    // database error, and no partner is left with one coordinate row of two.
    void serverGoneDuringTheRun()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        // Both ŁOŚ and ŚWIT would be found, so any missing rows come from the stopped server and
        // not from the geocoder.
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Leśna 2, Gdańsk"), "54.35205", "18.64637");
        const QString db = fixtureDatabase();
        testsupport::TdsServer server;
        QVERIFY2(startServer(server, db), qPrintable(server.errorText()));
        // The server stops when the second partner is asked for.
        QObject::connect(&geocoder, &testsupport::GeocoderServer::queryReceived,
                         [&](const QString &q) {
                             // ŚWIT comes last in the server's order, as the first run's output
                             // shows, so the server stops after ŁOŚ is handled and before ŚWIT's
                             // coordinates can be stored.
                             if (q.startsWith(QLatin1String("80-001")))
                                 server.stop();
                         });
        const QString settings = testsupport::writeBatchSettings(
            server.serverName(), geocoder.url(), password, QStringLiteral("CDN_Firma"));
        const testsupport::BatchResult r = testsupport::runBatch(ZORVIK_BINARY, settings);
        QCOMPARE(r.exitCode, 2);
        // No summary line: the run ends at the database error instead of reaching the totals.
        QVERIFY(!r.out.contains(QStringLiteral("Aktualnych:")));
        QVERIFY(!r.err.isEmpty());
        // The error text goes to the test log for whoever reads a failure; its wording is not
        // asserted.
        qDebug().noquote() << r.err;
        const QList<QStringList> counts = testsupport::sqliteRows(
            db, "select KnA_PodmiotId, count(*) from kntatrybuty group by KnA_PodmiotId");
        // Each partner with any coordinate row must have both; a partner with none does not appear
        // in the grouped result at all.
        for (const QStringList &row : counts)
            QCOMPARE(row.value(1), QStringLiteral("2"));
    }
};

MAP_TEST_MAIN(SqlServerRunsTest)
#include "test_sqlserver_runs.moc"
