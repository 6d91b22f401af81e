// The batch mode as a scheduled job runs it: the real program in its own
// process with --plot-all, on a SQLite database built by the test and a
// loopback geocoder.

#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace
{

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

QString writeSettings(const QString &server, const QString &geocoderUrl,
                      const QString &password = QString())
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write settings");
    f.write(QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=%1\r\nEdit8_Text=baza\r\n"
                           "Edit11_Text=sa\r\nEdit12_Text=%2\r\nCheckBox1_Checked=FALSE\r\n"
                           "[Mapa]\r\nGeocoderUrl=%3\r\nTileUrl=%4\r\nGeocodeWaitMs=300\r\n"
                           "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\nGeocodeCacheFile=%5\r\n")
                .arg(server, password, geocoderUrl,
                     geocoderUrl.section(QLatin1Char('/'), 0, 2) +
                         QStringLiteral("/tiles/{z}/{x}/{y}.png"),
                     testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite"))
                .toUtf8());
    return path;
}

// Runs the program while this process keeps answering as the geocoder.
Result runBatch(const QString &settings, const QStringList &more = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZORVIK_CREDENTIAL_STORE"), QStringLiteral("off"));
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(ZORVIK_BINARY),
            QStringList({QStringLiteral("--settings"), settings, QStringLiteral("--plot-all")}) +
                more);
    loop.exec();
    Result r;
    r.exitCode = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit
                     ? p.exitCode()
                     : -1;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

} // namespace

class BatchTest : public QObject
{
    Q_OBJECT
  private slots:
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
        // The definitions were created after the notice, which went to standard error.
        QVERIFY(first.err.contains(QStringLiteral("Uwaga, program założy nowe atrybuty")));
        QCOMPARE(testsupport::sqliteRows(db, "select count(*) from kntatrybuty").value(0).value(0),
                 QStringLiteral("4"));

        // The second run places the stored ones and asks only for the missing one.
        geocoder.clearQueries();
        const Result second = runBatch(settings);
        QCOMPARE(second.exitCode, 1);
        QVERIFY(
            second.out.endsWith(QStringLiteral("Aktualnych: 3, Nowych: 0, Nie znalezionych: 1\n")));
        QVERIFY(!second.err.contains(QStringLiteral("Uwaga")));
        QCOMPARE(geocoder.queries().size(), 3);

        // Once the last one is found, the job ends with 0.
        geocoder.setFound(QStringLiteral("99-999"), "50.5", "19.25");
        const Result third = runBatch(settings);
        QCOMPARE(third.exitCode, 0);
        QVERIFY(
            third.out.endsWith(QStringLiteral("Aktualnych: 3, Nowych: 1, Nie znalezionych: 0\n")));
    }

    void unreachableGeocoderAndUnplacedList()
    {
        // A port where nobody listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("http://127.0.0.1:%1/search").arg(probe.serverPort());
        probe.close();
        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        const QString list = testsupport::tempDir() + QStringLiteral("/bez-znacznika.csv");

        const Result r = runBatch(writeSettings(QStringLiteral("sqlite:") + db, url),
                                  {QStringLiteral("--unplaced"), list});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.endsWith(QStringLiteral("Aktualnych: 1, Nowych: 0, Nie znalezionych: 2\n")));
        // Said once, on standard error, with the address tried.
        QCOMPARE(r.err.count(QStringLiteral("nieosiągalna")), 1);
        QVERIFY(r.err.contains(url));
        QFile f(list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 "\xEF\xBB\xBF" +
                     QStringLiteral("Kod;Akronim;Adres;Powód\r\n"
                                    "ALFA;(ALFA) Alfa;\"\"\"00-001, Polna 5, Warszawa\"\"\";"
                                    "usługa geokodowania nieosiągalna\r\n"
                                    "BETA;(BETA) Beta;\"\"\"80-001, Leśna 2, Gdańsk\"\"\";"
                                    "usługa geokodowania nieosiągalna\r\n")
                         .toUtf8());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorPart");
        const QString missing = testsupport::tempDir() + QStringLiteral("/brak.sqlite");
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
        const QString password = QStringLiteral("Tajne;Hasło=1}");
        const Result r =
            runBatch(writeSettings(server, QStringLiteral("http://127.0.0.1:9/search"), password));
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(errorPart), qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("Aktualnych:")));
        QVERIFY(!r.err.contains(QStringLiteral("Tajne")));
        QVERIFY(!r.out.contains(QStringLiteral("Tajne")));
        if (server.startsWith(QStringLiteral("sqlite:")))
            QVERIFY(!QFile::exists(server.mid(7)));
    }
};

QTEST_GUILESS_MAIN(BatchTest)
#include "test_batch.moc"
