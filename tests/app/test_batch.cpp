// The batch mode as a scheduled job runs it: the real program in its own
// process with --plot-all, on a SQLite database built by the test and a
// loopback geocoder.

#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace
{

using testsupport::Environment;
using Result = testsupport::BatchResult;

// Each test gets a settings file of its own from the shared helper; failures is the only test that
// passes a password, to check that it never reaches the output.
QString writeSettings(const QString &server, const QString &geocoderUrl,
                      const QString &password = QString())
{
    return testsupport::writeBatchSettings(server, geocoderUrl, password);
}

// ZORVIK_BINARY is given at build time as a string literal naming the program; each call starts it
// as a separate process and collects its exit code and its two output streams.
Result runProgram(const QStringList &arguments, const Environment &environment = {})
{
    return testsupport::runProgram(QStringLiteral(ZORVIK_BINARY), arguments, environment);
}

// One overload adds extra command-line arguments and the other changes the environment; both hand
// over to the shared batch helper.
Result runBatch(const QString &settings, const QStringList &more)
{
    return testsupport::runBatch(QStringLiteral(ZORVIK_BINARY), settings, more);
}

Result runBatch(const QString &settings, const Environment &environment = {})
{
    return testsupport::runBatch(QStringLiteral(ZORVIK_BINARY), settings, {}, environment);
}

// Standard error must hold exactly this text plus one newline in the runs that create the
// attribute definitions. The text ends in a space, and the comparison is exact, so any extra
// diagnostic fails those tests.
const QString attributeNotice =
    QStringLiteral("Uwaga, program założy nowe atrybuty kontrahenta oznaczone jako KVX_N,KVX_E "
                   "będą w nich zapisywane współrzędne geograficzne ");

// The first output line of every batch run here; runsWithoutDisplay shows it with a summary of one
// current entry even when no partner is added, so it counts as current in each summary.
const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

} // namespace

class BatchTest : public QObject
{
    Q_OBJECT
  private slots:
    // ALFA is found by its full address. BETA's full address fails, and its shorter
    // postcode-and-town form succeeds on the second line. GAMMA fails all three forms. ZERO does
    // not appear in the output. Any partner not found makes the exit code 1.
    void plotsStoresAndReports()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta O'Neil", "80-001", "Gdańsk", "Leśna", "2", 0,
                                1);
        testsupport::addPartner(db, 4, "GAMMA", "Gamma", "99-999", "Nibylandia", "Krzywa", "3", 1,
                                1);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        const QString settings = writeSettings(QStringLiteral("sqlite:") + db, geocoder.url());

        const Result first = runBatch(settings);
        QCOMPARE(first.exitCode, 1);
        QCOMPARE(first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({office, "NOWY(ALFA): \"00-001, Polna 5, Warszawa\"",
                              "BŁAD(BETA): \"80-001, Leśna 2, Gdańsk\"",
                              "- NOWY(BETA): \"80-001, Leśna 2, Gdańsk\"",
                              "BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "- BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "-- BŁAD(GAMMA): \"99-999, Krzywa 3, Nibylandia\"",
                              "Aktualnych: 1, Nowych: 2, Nie znalezionych: 1"}));
        // The definitions were created after the notice, which went to standard
        // error; nothing else did (no report of Qt's or the browser engine's).
        QCOMPARE(first.err, attributeNotice + QLatin1Char('\n'));
        // 4 rows means two partners placed (ALFA and BETA) with two attribute rows each, as
        // importRegon shows with KVX_N and KVX_E.
        QCOMPARE(testsupport::sqliteRows(db, "select count(*) from kntatrybuty").value(0).value(0),
                 QStringLiteral("4"));

        // The second run places the stored ones and asks only for the missing one.
        geocoder.clearQueries();
        const Result second = runBatch(settings);
        QCOMPARE(second.exitCode, 1);
        QVERIFY(
            second.out.endsWith(QStringLiteral("Aktualnych: 3, Nowych: 0, Nie znalezionych: 1\n")));
        QVERIFY(!second.err.contains(QStringLiteral("Uwaga")));
        // The three queries are GAMMA's three address forms; office, ALFA and BETA come from
        // stored positions, which gives "Aktualnych: 3".
        QCOMPARE(geocoder.queries().size(), 3);

        // Once the last one is found, the job ends with 0.
        geocoder.setFound(QStringLiteral("99-999"), "50.5", "19.25");
        const Result third = runBatch(settings);
        QCOMPARE(third.exitCode, 0);
        QVERIFY(
            third.out.endsWith(QStringLiteral("Aktualnych: 3, Nowych: 1, Nie znalezionych: 0\n")));
    }

    // Partner data with line breaks cannot add lines: every log line is one
    // output line and the summary is the last.
    void lineBreaksInDataStayInOneLine()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        // Each CR and LF becomes a space: "Polna\r\n" prints as "Polna  ", and the trailing "\n"
        // followed by ", 5" gives "0  5" in the expected line.
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa",
                                "Polna\r\nAktualnych: 9, Nowych: 9, Nie znalezionych: 0\n", "5", 1,
                                0);
        const Result r = runBatch(writeSettings(QStringLiteral("sqlite:") + db, geocoder.url()));
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        // If the fake summary in the street had become lines of its own, the real summary would
        // not be at index 4.
        QCOMPARE(lines.size(), 6); // office, three attempts, summary, the empty end
        QCOMPARE(lines.at(1), QStringLiteral("BŁAD(ALFA): \"00-001, Polna  Aktualnych: 9, Nowych: "
                                             "9, Nie znalezionych: 0  5, Warszawa\""));
        QCOMPARE(lines.at(4), QStringLiteral("Aktualnych: 1, Nowych: 0, Nie znalezionych: 1"));
        QVERIFY(lines.at(5).isEmpty());
    }

    // Control codes in partner data (terminal escape sequences, NUL, a
    // direction mark) reach standard output only as their codes.
    void controlCodesArePrintedAsCodes_data()
    {
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("printed");
        QTest::newRow("escape sequences")
            << QStringLiteral("Polna\x1b[2J\x1b]0;tytuł\x07") << "Polna\\x1b[2J\\x1b]0;tytuł\\x07";
        QTest::newRow("NUL and DEL")
            << QString(QStringLiteral("Pol") + QChar(0) + "na\x7f") << "Pol\\x00na\\x7f";
        QTest::newRow("right-to-left override")
            << QStringLiteral("Polna\u202e1-000") << "Polna\\u202e1-000";
    }
    void controlCodesArePrintedAsCodes()
    {
        QFETCH(QString, street);
        QFETCH(QString, printed);
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", street, "5", 1, 0);
        const Result r = runBatch(writeSettings(QStringLiteral("sqlite:") + db, geocoder.url()));
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(1), QStringLiteral("BŁAD(ALFA): \"00-001, ") + printed +
                                  QStringLiteral(" 5, Warszawa\""));
        // Every output character must be a newline or printable: at least 0x20, not DEL, not
        // U+202E. On failure, the offending code is shown in hex.
        for (const QChar c : r.out)
            QVERIFY2(c == QLatin1Char('\n') ||
                         (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x202e),
                     qPrintable(QString::number(c.unicode(), 16)));
    }

    // Starting from a scheduler: the help, mistakes on the command line, a
    // missing settings file, a root account, no display.
    // --import-regon: the coordinates typed into the REGON fields stored
    // without a window, the summary printed; a database that cannot be
    // opened ends with 2 and its error.
    void importRegon_data()
    {
        QTest::addColumn<bool>("databaseThere");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("imported") << true << 0 << "Zaimportowano: 2, Pominięto: 1\n";
        QTest::newRow("no database") << false << 2 << QString();
    }
    void importRegon()
    {
        QFETCH(bool, databaseThere);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const QString db = databaseThere
                               ? testsupport::createSchemaFile()
                               : testsupport::tempDir() + QStringLiteral("/brak/x.sqlite");
        const QStringList regons = {"N51.1 E17.0", "n52.2,e18.5", "NE"};
        if (databaseThere)
            for (int id = 1; id <= regons.size(); ++id) {
                testsupport::addPartner(db, id, QStringLiteral("P%1").arg(id), QString(), QString(),
                                        "Opole", "Ozimska", "1", 0, 0);
                testsupport::sqliteExec(db,
                                        "update kontrahenci set Knt_Regon = ? where Knt_KntId = ?",
                                        {regons.at(id - 1), id});
            }
        // The geocoder URL points at port 9 on loopback; nothing in an import run should contact
        // it.
        const Result r = runProgram({QStringLiteral("--settings"),
                                     writeSettings(QStringLiteral("sqlite:") + db,
                                                   QStringLiteral("http://127.0.0.1:9/search")),
                                     QStringLiteral("--import-regon")});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
        if (!databaseThere) {
            QVERIFY(!r.err.trimmed().isEmpty());
            return;
        }
        QCOMPARE(r.err, attributeNotice + QLatin1Char('\n'));
        // Sorting by DeA_Kod descending puts KVX_N before KVX_E for each partner, matching the
        // latitude-then-longitude order in the REGON text.
        QCOMPARE(testsupport::sqliteRows(db,
                                         "select KnA_PodmiotId, DeA_Kod, KnA_WartoscTxt from "
                                         "kntatrybuty join defatrybuty on DeA_DeAId = KnA_DeAId "
                                         "order by KnA_PodmiotId, DeA_Kod desc"),
                 (QList<QStringList>{{"1", "KVX_N", "51.1"},
                                     {"1", "KVX_E", "17.0"},
                                     {"2", "KVX_N", "52.2"},
                                     {"2", "KVX_E", "18.5"}}));
    }

    void startingUp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outPart");
        QTest::addColumn<QString>("errPart");
        // Counts the newline characters on standard error: command-line mistakes give 2 lines,
        // settings-file problems 1, and help 0, because it goes to standard output.
        QTest::addColumn<int>("errLines"); // standard error holds the program's lines only

        const QString missing = testsupport::tempDir() + QStringLiteral("/brak/ustawienia.ini");
        QTest::newRow("help in Polish") << QStringList{"--help"} << Environment() << 0
                                        << "Użycie: zorvik [opcje]" << QString() << 0;
        QTest::newRow("unknown option") << QStringList{"--plot-al"} << Environment() << 2
                                        << QString() << "Nieznana opcja: --plot-al" << 2;
        QTest::newRow("batch options together")
            << QStringList{"--plot-all", "--import-regon"} << Environment() << 2 << QString()
            << "wykluczają się" << 2;
        QTest::newRow("export without a run")
            << QStringList{"--export", "a.csv"} << Environment() << 2 << QString()
            << "Opcja --export działa tylko razem z --plot-all." << 2;
        QTest::newRow("export format unknown")
            << QStringList{"--plot-all", "--export", "a.xlsx"} << Environment() << 2 << QString()
            << "Nieznany format pliku a.xlsx" << 2;
        QTest::newRow("settings file missing")
            << QStringList{"--settings", missing, "--plot-all"} << Environment() << 3 << QString()
            << "Plik ustawień nie istnieje: " + missing << 1;
        QTest::newRow("settings from a device")
            << QStringList{"--settings", "/dev/zero", "--plot-all"} << Environment() << 3
            << QString() << "/dev/zero nie jest zwykłym plikiem" << 1;
#if defined(Q_OS_UNIX)
        // Only meaningful when the test runs as root. Here a missing settings file gives 2 with
        // the sandbox message instead of 3, so the program checks for root before it reads the
        // settings file.
        if (geteuid() == 0)
            QTest::newRow("root with the browser's sandbox on")
                << QStringList{"--settings", missing, "--plot-all"}
                << Environment{{"QTWEBENGINE_DISABLE_SANDBOX", QString()},
                               {"QTWEBENGINE_CHROMIUM_FLAGS", QString()}}
                << 2 << QString() << "QTWEBENGINE_DISABLE_SANDBOX=1" << 1;
#endif
    }

    void startingUp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Environment, environment);
        QFETCH(int, exitCode);
        QFETCH(QString, outPart);
        QFETCH(QString, errPart);
        QFETCH(int, errLines);
        const Result r = runProgram(arguments, environment);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.contains(outPart), qPrintable(r.out));
        QVERIFY2(r.err.contains(errPart), qPrintable(r.err));
        // No English usage text may appear in any case, so help and errors are in Polish only.
        QVERIFY(!r.out.contains(QStringLiteral("Usage")));
        QCOMPARE(r.err.count(QLatin1Char('\n')), errLines);
    }

    // A scheduled job has no display and sets no platform.
    void runsWithoutDisplay()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        const QString settings = writeSettings(QStringLiteral("sqlite:") + db, geocoder.url());
        // Clearing the platform and display variables copies a scheduled job; no partners are
        // added, so only the office line and a summary of one current entry are expected, with
        // exit 0.
        const Result r = runBatch(settings, {{"QT_QPA_PLATFORM", QString()},
                                             {"DISPLAY", QString()},
                                             {"WAYLAND_DISPLAY", QString()}});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
                 office + QStringLiteral("\nAktualnych: 1, Nowych: 0, Nie znalezionych: 0\n"));
    }

    void unreachableGeocoderAndUnplacedList()
    {
        // A port where nobody listens.
        QTcpServer probe;
        // Port 0 lets the system choose a free port; once closed, that port most likely has no
        // listener, so connections to it are refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("http://127.0.0.1:%1/search").arg(probe.serverPort());
        probe.close();
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        // A code a spreadsheet would run as a formula stays text in the list.
        testsupport::addPartner(db, 4, "=SUMA", "Suma", "30-001", "Kraków", "Długa", "1", 1, 0);
        const QString list = testsupport::tempDir() + QStringLiteral("/bez-znacznika.csv");

        const Result r = runBatch(writeSettings(QStringLiteral("sqlite:") + db, url),
                                  {QStringLiteral("--unplaced"), list});
        QCOMPARE(r.exitCode, 1);
        // ZERO does not appear in the counts; the office is the only current entry, and all three
        // partners stay unplaced.
        QVERIFY(r.out.endsWith(QStringLiteral("Aktualnych: 1, Nowych: 0, Nie znalezionych: 3\n")));
        // Said once, on standard error, with the address tried.
        QCOMPARE(r.err.count(QStringLiteral("nieosiągalna")), 1);
        QVERIFY(r.err.contains(url));
        QFile f(list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The list starts with a UTF-8 BOM, uses ';' between fields and CR LF line ends, and joins
        // street and number ("Długa 1"); "=SUMA" gets a leading apostrophe so a spreadsheet keeps
        // it as text.
        QCOMPARE(f.readAll(),
                 "\xEF\xBB\xBF" +
                     QStringLiteral("Kod;Nazwa;Kod pocztowy;Miejscowość;Ulica;Powód\r\n"
                                    "'=SUMA;Suma;30-001;Kraków;Długa 1;"
                                    "usługa geokodowania nieosiągalna\r\n"
                                    "ALFA;Alfa;00-001;Warszawa;Polna 5;"
                                    "usługa geokodowania nieosiągalna\r\n"
                                    "BETA;Beta;80-001;Gdańsk;Leśna 2;"
                                    "usługa geokodowania nieosiągalna\r\n")
                         .toUtf8());
    }

    // --export: the placed pins in the file's format once the run has ended,
    // from the run's own list: partners geocoded in this run (one only by a
    // shorter form: its info window says so), then the same from their
    // stored positions in the next run.
    void exportsAfterTheRun()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta <i>&</i>", "80-001", "Gdańsk", "Leśna", "2", 0,
                                1);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        const QString settings = writeSettings(QStringLiteral("sqlite:") + db, geocoder.url());
        const QString path = testsupport::tempDir() + QStringLiteral("/kontrahenci.geojson");
        const QString html = testsupport::tempDir() + QStringLiteral("/kontrahenci.html");
        // The first pass geocodes and stores positions; the second reads them back. Both must give
        // the same export. In each pass the HTML run comes after the GeoJSON run, so it already
        // reads stored positions, and BETA's approximate note must survive storing.
        for (const char *run : {"geocoded", "stored"}) {
            const Result r = runProgram({"--settings", settings, "--plot-all", "--export", path});
            QVERIFY2(r.exitCode == 0, run);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonArray features =
                QJsonDocument::fromJson(f.readAll()).object().value("features").toArray();
            QCOMPARE(features.size(), 2);
            const QJsonObject alfa = features.at(0).toObject();
            QCOMPARE(alfa.value("properties").toObject().value("kod").toString(),
                     QStringLiteral("ALFA"));
            // GeoJSON puts longitude before latitude, so ALFA's found pair 52.2296756, 21.0122287
            // shows up reversed here.
            QCOMPARE(alfa.value("geometry").toObject().value("coordinates"),
                     QJsonValue(QJsonArray{21.0122287, 52.2296756}));
            const QJsonObject beta = features.at(1).toObject().value("properties").toObject();
            // In JSON the name stays raw, with its markup characters kept as they are.
            QCOMPARE(beta.value("nazwa").toString(), QStringLiteral("Beta <i>&</i>"));
            QCOMPARE(beta.value("rodzaj").toString(), QStringLiteral("Konkurencja"));

            QVERIFY(runProgram({"--settings", settings, "--plot-all", "--export", html}).exitCode ==
                    0);
            QFile h(html);
            QVERIFY(h.open(QIODevice::ReadOnly));
            const QByteArray page = h.readAll();
            const qsizetype at = page.indexOf("var pins = ");
            const qsizetype end = page.indexOf(";\n", at);
            QVERIFY(at > 0 && end > at);
            // "var pins = " is 11 characters, so this slice is exactly the JSON array up to ";\n".
            // Element 3 of each pin is its info window text, and the office pin comes first.
            const QJsonArray pins =
                QJsonDocument::fromJson(page.mid(at + 11, end - at - 11)).array();
            QCOMPARE(pins.size(), 3); // the office too
            const QString betaInfo = pins.at(2).toArray().at(3).toString();
            QVERIFY2(betaInfo.endsWith(QStringLiteral("<BR>Położenie przybliżone (kod pocztowy i "
                                                      "miejscowość, bez ulicy)")),
                     qPrintable(QString::fromLatin1(run) + QLatin1Char(' ') + betaInfo));
            QVERIFY2(!pins.at(1).toArray().at(3).toString().contains(QStringLiteral("przybliżone")),
                     run);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorPart");
        const QString missing = testsupport::tempDir() + QStringLiteral("/brak.sqlite");
        // An empty server name ends with 3 and the first-run message; a missing SQLite file and a
        // refused connection on port 1 both end with 2.
        QTest::newRow("no server name") << QString() << 3
                                        << "Wykryto pierwsze uruchomienie programu, ustaw dane "
                                           "do połączenia SQL";
        QTest::newRow("missing database file") << "sqlite:" + missing << 2 << missing;
        QTest::newRow("refused SQL Server") << "127.0.0.1,1" << 2 << "FreeTDS";
    }

    void failures()
    {
        QFETCH(QString, server);
        QFETCH(int, exitCode);
        QFETCH(QString, errorPart);
        // A password with ';', '=' and '}' in it; none of it may show on either stream, whichever
        // way the connection fails.
        const QString password = QStringLiteral("Tajne;Hasło=1}");
        const QString settings =
            writeSettings(server, QStringLiteral("http://127.0.0.1:9/search"), password);
        const Result r = runBatch(settings);
        QCOMPARE(r.exitCode, exitCode);
        // Without a server name the message says which file to fill in.
        if (server.isEmpty())
            QVERIFY2(r.err.contains(QDir::toNativeSeparators(settings)), qPrintable(r.err));
        QVERIFY2(r.err.contains(errorPart), qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("Aktualnych:")));
        QVERIFY(!r.err.contains(QStringLiteral("Tajne")));
        QVERIFY(!r.out.contains(QStringLiteral("Tajne")));
        // mid(7) drops "sqlite:"; a failed open must not leave a new empty database file behind.
        if (server.startsWith(QStringLiteral("sqlite:")))
            QVERIFY(!QFile::exists(server.mid(7)));
    }
};

// Only the test runner does without a GUI; the program under test always runs in a process of its
// own.
QTEST_GUILESS_MAIN(BatchTest)
#include "test_batch.moc"
