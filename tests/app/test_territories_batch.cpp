// The partners by sales area as a scheduled job writes them: the real program
// with --territories, on a SQLite database and an areas file built by the test.

#include "areas/Territory.h"
#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace
{

using testsupport::Environment;
using Result = testsupport::BatchResult;

// Builds an area whose shape is one axis-aligned rectangle in longitude and latitude, its four
// corners listed without repeating the first; when areas overlap, the higher priority wins, as
// BETA shows.
areas::Territory square(const QString &name, const QString &person, double lng0, double lat0,
                        double lng1, double lat1, double priority = 0)
{
    areas::Territory t;
    t.id = areas::newTerritoryId();
    t.name = name;
    t.person = person;
    t.color = QStringLiteral("#336699");
    t.priority = priority;
    t.shape = {{{{lng0, lat0}, {lng1, lat0}, {lng1, lat1}, {lng0, lat1}}}};
    return t;
}

void writeFile(const QString &path, const QByteArray &data)
{
    // Parent folders are created first, since the paths place files in folders that don't exist
    // yet, such as "zespół".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The partners of the job: three in areas (one on the border of two), one
// outside every area, and two the map does not place.
QString partnerDatabase()
{
    // Worked against threeAreas: ALFA and =HACK fall in Północ, BETA and GAMMA in Wschód, DELTA in
    // no area; EPSILON has no coordinate rows and ZETA's latitude is not a number, so neither is
    // placed. Six partners get two attribute rows each, twelve in all.
    const QString db = testsupport::createSchemaFile();
    const int n = testsupport::addDefinition(db, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(db, QStringLiteral("KVX_E"));
    struct P {
        const char *code, *name, *lat, *lng;
        int customer, competitor;
    };
    // BETA sits at longitude 20.0, on the shared edge of Północ (19 to 20) and Wschód (20 to 21,
    // priority 1), and lands in Wschód; GAMMA's latitude carries spaces yet is read as 50.25;
    // =HACK's code and name start with '=' and come back in the CSV behind an apostrophe.
    const P partners[] = {
        {"ALFA", "Alfa Sp. z o.o.", "50.5", "19.5", 1, 0},
        {"BETA", "Beta; \"Leśna\"", "50.5", "20.0", 0, 1}, // on the border: the higher priority
        {"GAMMA", "Gamma", " 50.25 ", "20.5", 1, 1},
        {"DELTA", "Delta", "54.35", "18.64", 1, 0},
        {"EPSILON", "Bez położenia", nullptr, nullptr, 1, 0},
        {"ZETA", "Zły zapis", "abc", "19.5", 1, 0},
        {"=HACK", "=1+1", "50.7", "19.2", 1, 0},
    };
    int id = 2;
    for (const P &p : partners) {
        testsupport::addPartner(db, id, QString::fromUtf8(p.code), QString::fromUtf8(p.name),
                                "31-154", "Kraków", "Pawia", "9", p.customer, p.competitor);
        // A null latitude gives the partner no attribute rows at all, unlike ZETA, whose
        // unreadable value is stored.
        if (p.lat) {
            testsupport::addAttribute(db, n, id, QString::fromUtf8(p.lat));
            testsupport::addAttribute(db, e, id, QString::fromUtf8(p.lng));
        }
        ++id;
    }
    return db;
}

QList<areas::Territory> threeAreas()
{
    return {square(QStringLiteral("Północ"), QStringLiteral("Anna Nowak"), 19, 50, 20, 51),
            square(QStringLiteral("Wschód"), QStringLiteral("Jan Kowalski"), 20, 50, 21, 51, 1),
            square(QStringLiteral("Pusty"), QString(), 0, 0, 1, 1)};
}

QString settingsWith(const QString &db, const QString &areasFile)
{
    // The database is named by a "sqlite:" path, no geocoder is started on the given address and
    // the password is empty. An empty areasFile leaves TerritoriesFile out of the settings, so the
    // program falls back to its default file.
    return testsupport::writeBatchSettings(
        QStringLiteral("sqlite:") + db, QStringLiteral("http://127.0.0.1:9/search"), QString(),
        QStringLiteral("baza"),
        areasFile.isEmpty() ? QString() : QStringLiteral("TerritoriesFile=%1\r\n").arg(areasFile));
}

Result runTerritories(const QString &settings, const QString &csv,
                      const Environment &environment = {})
{
    return testsupport::runProgram(
        QStringLiteral(ZORVIK_BINARY),
        {QStringLiteral("--settings"), settings, QStringLiteral("--territories"), csv},
        environment);
}

} // namespace

class TerritoriesBatchTest : public QObject
{
    Q_OBJECT
  private slots:
    void listsEveryPlacedPartnerByArea()
    {
        const QString dir = testsupport::tempDir();
        const QString areasFile = dir + QStringLiteral("/zespół/obszary.geojson");
        writeFile(areasFile, areas::territoriesJson(threeAreas()));
        const QString db = partnerDatabase();
        const QString csv = dir + QStringLiteral("/lista.csv");

        // Expected counts: Północ 2, Wschód 2, Pusty 0 and 1 outside; the partners that could not
        // be placed are counted nowhere, and nothing goes to stderr.
        const Result r = runTerritories(settingsWith(db, areasFile), csv);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Północ: 2\nWschód: 2\nPusty: 0\nPoza obszarami: 1\n"));

        const QByteArray data = readFile(csv);
        // The file starts with the UTF-8 byte order mark, skipped by mid(3), and its lines end in
        // CRLF.
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        const QStringList lines =
            QString::fromUtf8(data.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Fields are split by semicolons, so BETA's name, holding one, is quoted with its inner
        // quotes doubled; coordinates have six decimals; the kind is Odbiorca for a customer,
        // Konkurencja for a competitor and both joined by a slash; DELTA, outside every area, has
        // empty area and person fields.
        QCOMPARE(lines,
                 (QStringList{
                     "Obszar;Osoba;Kod;Nazwa;Adres;Rodzaj;Szerokość;Długość",
                     "Północ;Anna Nowak;'=HACK;'=1+1;31-154, Pawia 9, Kraków;Odbiorca;50.700000;"
                     "19.200000",
                     "Północ;Anna Nowak;ALFA;Alfa Sp. z o.o.;31-154, Pawia 9, Kraków;Odbiorca;"
                     "50.500000;19.500000",
                     "Wschód;Jan Kowalski;BETA;\"Beta; \"\"Leśna\"\"\";31-154, Pawia 9, Kraków;"
                     "Konkurencja;50.500000;20.000000",
                     "Wschód;Jan Kowalski;GAMMA;Gamma;31-154, Pawia 9, Kraków;"
                     "Konkurencja/Odbiorca;50.250000;20.500000",
                     ";;DELTA;Delta;31-154, Pawia 9, Kraków;Odbiorca;54.350000;18.640000",
                 }));
        // Read only: the database got no definition or value.
        QCOMPARE(testsupport::sqliteRows(db, "select count(*) from kntatrybuty").value(0).value(0),
                 QStringLiteral("12"));
    }

    // Without TerritoriesFile the file in the user's application-data folder.
    void defaultAreasFile()
    {
        // The areas file sits under the folder XDG_DATA_HOME points to, in a zorvik subfolder, and
        // holds only Wschód.
        const QString home = testsupport::tempDir() + QStringLiteral("/dane");
        writeFile(home + QStringLiteral("/zorvik/territories.geojson"),
                  areas::territoriesJson({threeAreas().at(1)}));
        const QString csv = testsupport::tempDir() + QStringLiteral("/lista.csv");
        const Result r = runTerritories(settingsWith(partnerDatabase(), QString()), csv,
                                        Environment{{QStringLiteral("XDG_DATA_HOME"), home}});
        QCOMPARE(r.exitCode, 0);
        // With only Wschód defined, BETA and GAMMA are counted in it while ALFA, =HACK and DELTA
        // fall outside: 2 and 3.
        QCOMPARE(r.out, QStringLiteral("Wschód: 2\nPoza obszarami: 3\n"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("areas"); // what the areas file holds; "-": none
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("csvName");
        QTest::addColumn<QString>("said"); // %1: the areas file, %2: the CSV file

        const QString good = QString::fromUtf8(areas::territoriesJson(threeAreas()));
        // Every row must end the run with exit code 2, print nothing to stdout and leave no list
        // behind.
        QTest::newRow("areas file missing") << "-" << true << "lista.csv"
                                            << "Plik obszarów nie istnieje: %1";
        // A Point is not an area shape; the message names the first feature as "obiekt nr 1".
        QTest::newRow("areas file invalid")
            << "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", "
               "\"geometry\": {\"type\": \"Point\", \"coordinates\": [19, 50]}}]}"
            << true << "lista.csv"
            << "Plik obszarów %1 jest nieprawidłowy: obiekt nr 1";
        QTest::newRow("areas file no JSON")
            << "nie json" << true << "lista.csv"
            << "Plik obszarów %1 nie jest prawidłowym plikiem GeoJSON";
        // The database path points into a folder that does not exist; the expected text is empty,
        // so only the exit code, the empty stdout and some stderr are checked.
        QTest::newRow("no database") << good << false << "lista.csv" << QString();
        // The list's folder "brak" is never created, so the file cannot be opened for writing.
        QTest::newRow("list cannot be written") << good << true << "brak/lista.csv"
                                                << "Nie można zapisać pliku %2";
    }
    void failures()
    {
        QFETCH(QString, areas);
        QFETCH(bool, database);
        QFETCH(QString, csvName);
        QFETCH(QString, said);
        const QString dir = testsupport::tempDir();
        const QString areasFile = dir + QStringLiteral("/obszary.geojson");
        if (areas != QLatin1String("-"))
            writeFile(areasFile, areas.toUtf8());
        const QString db = database ? partnerDatabase() : dir + QStringLiteral("/brak/baza.sqlite");
        const QString csv = dir + QLatin1Char('/') + csvName;
        const Result r = runTerritories(settingsWith(db, areasFile), csv);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        QVERIFY(!r.err.trimmed().isEmpty());
        // The placeholders are filled with native separators, the form in which the program
        // reports paths.
        said.replace(QStringLiteral("%1"), QDir::toNativeSeparators(areasFile))
            .replace(QStringLiteral("%2"), QDir::toNativeSeparators(csv));
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // A failed run must not leave even an empty or partial list.
        QVERIFY(!QFile::exists(csv));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        // Each row is a command line the program must reject with exit code 2 and nothing on
        // stdout; only the last row names a settings file, and that file does not exist.
        QTest::newRow("not CSV") << QStringList{"--territories", "lista.xlsx"}
                                 << "podaj nazwę z rozszerzeniem .csv";
        QTest::newRow("no file") << QStringList{"--territories"}
                                 << "Opcja --territories wymaga nazwy pliku.";
        // --territories cannot be combined with a plot run.
        QTest::newRow("with a plot run")
            << QStringList{"--plot-all", "--territories", "a.csv"} << "wykluczają się";
        QTest::newRow("settings missing")
            << QStringList{"--settings", "/brak/ustawienia.ini", "--territories", "a.csv"}
            << "Plik ustawień nie istnieje: /brak/ustawienia.ini";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const Result r = testsupport::runProgram(QStringLiteral(ZORVIK_BINARY), arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }
};

QTEST_GUILESS_MAIN(TerritoriesBatchTest)
#include "test_territories_batch.moc"
