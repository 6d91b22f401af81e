// The review without a window (--review FILE) on the real program: a plot
// run first, then addresses changed and the list checked.

#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QtTest>

namespace
{

using Result = testsupport::BatchResult;

// Starts the program under test with these arguments and waits for it. The tests read exitCode,
// out and err from the result.
Result run(const QStringList &arguments)
{
    return testsupport::runProgram(QStringLiteral(ZORVIK_BINARY), arguments);
}

// The file's text after its UTF-8 byte order mark; "no BOM" without one.
QString readFile(const QString &path)
{
    // A file that cannot be opened gives an empty string, which no expected text in these tests
    // equals, so the check fails rather than passing by chance.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("no BOM");
    // Drops the three BOM bytes so the text can be compared with the expected CSV directly.
    return QString::fromUtf8(bytes.mid(3));
}

} // namespace

class BatchReviewTest : public QObject
{
    Q_OBJECT
  private slots:
    // Sets up partners so that each review reason shows up. "Do sprawdzenia: 7" counts seven
    // partners (ALFA, BETA, GAMMA, S1, S2, S3, OUT), but the file has eight rows because OUT
    // appears once for each of its two reasons.
    void listsEachReason()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 1, 0);
        testsupport::addPartner(db, 4, "GAMMA", "=Gamma", "15-001", "Białystok", "Lipowa", "1", 1,
                                0);
        testsupport::addPartner(db, 5, "S1", "Jeden", "40-001", "Katowice", "Mariacka", "1", 1, 0);
        testsupport::addPartner(db, 6, "S2", "Dwa", "40-001", "Katowice", "Stawowa", "2", 1, 0);
        testsupport::addPartner(db, 7, "S3", "Trzy", "40-001", "Katowice", "Dworcowa", "3", 1, 0);
        testsupport::addPartner(db, 8, "OUT", "Za granicą", "70-001", "Szczecin", "Wały", "3", 1,
                                0);
        // Definition ids for the two coordinate codes; place() stores one attribute row of each
        // kind per partner.
        const int n = testsupport::addDefinition(db, "KVX_N");
        const int e = testsupport::addDefinition(db, "KVX_E");
        const auto place = [&](int id, const QString &lat, const QString &lon) {
            testsupport::addAttribute(db, n, id, lat);
            testsupport::addAttribute(db, e, id, lon);
        };
        // Typed into the REGON field, imported below: Kraków, not Białystok.
        testsupport::sqliteExec(db, "update kontrahenci set knt_regon = 'N50.0647 E19.9450' "
                                    "where knt_kntid = 4");
        // The three Katowice partners lie within 0.00003 degrees of each other. The expected list
        // gives each of them "wspólny punkt".
        place(5, "50.2584", "19.0275");
        place(6, "50.25843", "19.02752");
        place(7, "50.25841", "19.02748");
        place(8, "52.52", "13.405"); // Berlin
        // ALFA is found at its full address, and every other partner only by postal code and town.
        // The expected list marks BETA "przybliżone", and the town keys also give the town points
        // the review asks about.
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        geocoder.setFound(QStringLiteral("15-001, Białystok"), "53.1325", "23.1688");
        geocoder.setFound(QStringLiteral("70-001, Szczecin"), "53.4285", "14.5528");
        geocoder.setFound(QStringLiteral("40-001, Katowice"), "50.2599", "19.0216");
        const QString settings =
            testsupport::writeBatchSettings(QStringLiteral("sqlite:") + db, geocoder.url());

        // The plot run stores positions for the partners that have none yet, using the answers set
        // above.
        const Result plotted = testsupport::runBatch(QStringLiteral(ZORVIK_BINARY), settings);
        QCOMPARE(plotted.exitCode, 0);
        // Imports the REGON text of partner 4 as its position. The review then sees a Kraków point
        // for a Białystok address.
        const Result imported = run({"--settings", settings, "--import-regon"});
        QCOMPARE(imported.out, QStringLiteral("Zaimportowano: 1, Pominięto: 0\n"));
        // ALFA moves after the run.
        testsupport::sqliteExec(db,
                                "update kontrahenci set knt_ulica = 'Długa' where knt_kntid = 2");

        geocoder.clearQueries();
        const QString csv = testsupport::tempDir() + QStringLiteral("/review.csv");
        // Review exit codes across these tests: 1 when something is listed, 0 when the list is
        // empty (noneAndErrors), and 2 on errors.
        const Result r = run({"--settings", settings, "--review", csv});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("Do sprawdzenia: 7\n"));
        QCOMPARE(r.exitCode, 1);
        // Each town asked once; Gdańsk and Białystok not at all: the run found
        // BETA and GAMMA there and its answers are kept.
        QStringList asked = geocoder.queries();
        // Sorted so the comparison does not depend on the order in which the town queries arrive.
        asked.sort();
        QCOMPARE(asked, (QStringList{"00-001, Warszawa", "40-001, Katowice", "70-001, Szczecin"}));
        // The Od column carries today's date only for ALFA, BETA and GAMMA, whose positions were
        // stored or imported during this test. It is empty for S1–S3 and OUT, whose rows were
        // added directly.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // GAMMA's name "=Gamma" is expected with a leading apostrophe in the file.
        const QString expected =
            QStringLiteral("Kod;Nazwa;Adres;Powód;Od\r\n") +
            "ALFA;Alfa;00-001, Długa 5, Warszawa;adres zmieniony;" + today +
            "\r\n"
            "BETA;Beta;80-001, Leśna 2, Gdańsk;przybliżone;" +
            today +
            "\r\n"
            "GAMMA;'=Gamma;15-001, Lipowa 1, Białystok;daleko od miejscowości;" +
            today +
            "\r\n"
            "S1;Jeden;40-001, Mariacka 1, Katowice;wspólny punkt;\r\n"
            "S2;Dwa;40-001, Stawowa 2, Katowice;wspólny punkt;\r\n"
            "S3;Trzy;40-001, Dworcowa 3, Katowice;wspólny punkt;\r\n"
            "OUT;Za granicą;70-001, Wały 3, Szczecin;daleko od miejscowości;\r\n"
            "OUT;Za granicą;70-001, Wały 3, Szczecin;poza krajem;\r\n";
        // The rows come in the partners' order as the plot query gives it.
        QStringList got = readFile(csv).split("\r\n");
        QStringList want = expected.split("\r\n");
        // The header line is checked first because sorting both lists would otherwise hide a wrong
        // first line. Both lists also keep the empty string after the last CRLF.
        QCOMPARE(got.first(), want.first());
        got.sort();
        want.sort();
        QCOMPARE(got, want);

        // Asked again, nothing goes to the geocoder: the towns are in the cache.
        geocoder.clearQueries();
        // Nothing was changed between the two reviews, so the same partners are listed again and
        // the exit code stays 1.
        QCOMPARE(run({"--settings", settings, "--review", csv}).exitCode, 1);
        QCOMPARE(geocoder.queries(), QStringList{"00-001, Warszawa"});
    }

    // With one partner found at its full address and its town at nearly the same point, nothing is
    // listed. The three error cases each end with exit code 2.
    void noneAndErrors()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("00-001, Warszawa"), "52.23", "21.01");
        const QString settings =
            testsupport::writeBatchSettings(QStringLiteral("sqlite:") + db, geocoder.url());
        QCOMPARE(testsupport::runBatch(QStringLiteral(ZORVIK_BINARY), settings).exitCode, 0);
        const QString csv = testsupport::tempDir() + QStringLiteral("/none.csv");
        const Result none = run({"--settings", settings, "--review", csv});
        QCOMPARE(none.out, QStringLiteral("Do sprawdzenia: 0\n"));
        QCOMPARE(none.exitCode, 0);
        // The empty review still writes the BOM and the header line.
        QCOMPARE(readFile(csv), QStringLiteral("Kod;Nazwa;Adres;Powód;Od\r\n"));

        // brak.ini is never written in the temporary directory.
        const Result missing =
            run({"--settings", testsupport::tempDir() + "/brak.ini", "--review", csv});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.err.contains("Plik ustawień nie istnieje"));
        const Result unwritable =
            run({"--settings", settings, "--review", testsupport::tempDir() + "/brak/x.csv"});
        QCOMPARE(unwritable.exitCode, 2);
        QVERIFY(!unwritable.err.isEmpty());
        // No settings are given. The test expects only the message that the two modes exclude each
        // other.
        const Result both = run({"--plot-all", "--review", csv});
        QCOMPARE(both.exitCode, 2);
        QVERIFY(both.err.contains("wykluczają się"));
    }
};

QTEST_GUILESS_MAIN(BatchReviewTest)
#include "test_batch_review.moc"
