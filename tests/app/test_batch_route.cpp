// The visit plan as a scheduled job makes it: the real program with
// --plan-route on a SQLite database built by the test, with and without a
// loopback routing service.

#include "route/RouteExport.h"
#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/RoutingServer.h"
#include "tests/support/TdsServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace
{

using Result = testsupport::BatchResult;

// Starts the program under test with these arguments. The tests read exitCode, out and err from
// the result.
Result run(const QStringList &arguments)
{
    return testsupport::runProgram(QStringLiteral(ZORVIK_BINARY), arguments);
}

// Writes the bytes exactly as given, so each test controls the BOM, line endings and encoding of
// its codes file. A write failure stops the whole test process through qFatal.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// Partners around Kraków, ŁÓDŹ1 with a Polish code, BEZ without a position.
QString partnerDatabase()
{
    // Every partner gets postal code 30-001, town Kraków and street Długa, with its id as the
    // house number. That is why ŁÓDŹ1 (id 5) is expected later as "Długa 5, 30-001 Kraków".
    const QString db = testsupport::createSchemaFile();
    struct P {
        int id;
        const char *code;
        const char *name;
        const char *lat;
        const char *lon;
    };
    // A null lat marks a partner that gets no KVX_N or KVX_E row.
    const P partners[] = {
        {2, "ALFA", "Alfa Sp. z o.o.", "50.0614", "19.9366"},
        {3, "BETA", "Beta", "50.0870", "19.9930"},
        {4, "GAMMA", "Gamma", "50.0300", "19.9000"},
        {5, "ŁÓDŹ1", "Łódzka Hurtownia", "50.0500", "20.0200"},
        {6, "BEZ", "Bez położenia", nullptr, nullptr},
    };
    const int n = testsupport::addDefinition(db, QStringLiteral("KVX_N"));
    const int e = testsupport::addDefinition(db, QStringLiteral("KVX_E"));
    for (const P &p : partners) {
        testsupport::addPartner(db, p.id, QString::fromUtf8(p.code), QString::fromUtf8(p.name),
                                QStringLiteral("30-001"), QStringLiteral("Kraków"),
                                QStringLiteral("Długa"), QString::number(p.id), 1, 0);
        // BEZ is skipped here, and the route tests expect it to be reported as having no position.
        if (p.lat) {
            testsupport::addAttribute(db, n, p.id, QString::fromLatin1(p.lat));
            testsupport::addAttribute(db, e, p.id, QString::fromLatin1(p.lon));
        }
    }
    return db;
}

// Points the geocoder at a loopback URL that no test server is started on. The extra lines go
// under a [Trasy] section, so an empty trasy leaves only the section header.
QString settingsFor(const QString &db, const QString &trasy)
{
    return testsupport::writeBatchSettings(
        QStringLiteral("sqlite:") + db, QStringLiteral("http://127.0.0.1:9/search"), QString(),
        QStringLiteral("baza"), QStringLiteral("[Trasy]\r\n") + trasy);
}

QStringList lines(const QString &text)
{
    // Empty parts are skipped, so the final newline adds no empty last element and last() is the
    // summary line.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class BatchRouteTest : public QObject
{
    Q_OBJECT
  private slots:
    void plansPrintsAndWrites();
    void codesInWindows1250();
    void partnerWithoutPositionIsLeftOut();
    void errors_data();
    void errors();
    void roadServiceAndItsFailure();
    void startAddressAskedOnce();
    void overSqlServer();
};

// The codes file has a BOM, CRLF line endings, a lowercase "beta", a blank line, a padded "  GAMMA
// " and ALFA twice. The output must still hold exactly four distinct stops plus the summary: five
// lines.
void BatchRouteTest::plansPrintsAndWrites()
{
    QTemporaryDir dir;
    const QString db = partnerDatabase();
    const QString settings =
        settingsFor(db, QStringLiteral("Start=50.068260,19.945101\r\nVisitMinutes=20\r\n"));
    const QString codes = writeFile(dir, QStringLiteral("kody.txt"),
                                    QByteArray("\xEF\xBB\xBF"
                                               "ALFA\r\nbeta\r\n\r\n  GAMMA  \r\n"
                                               "ŁÓDŹ1\r\nALFA\r\n"));
    const QString gpx = dir.filePath(QStringLiteral("trasa.gpx"));
    const Result r = run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"),
                          codes, QStringLiteral("--out"), gpx});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString());
    const QStringList out = lines(r.out);
    QCOMPARE(out.size(), 5);
    // Groups are: stop number (1–4), code, name, address and HH:MM time. All stops are expected on
    // day 1.
    static const QRegularExpression stopLine(
        QStringLiteral("^DZIEŃ 1\\. ([1-4])\\. (\\S+) (.+), (.+), (\\d\\d:\\d\\d)$"));
    QStringList seen;
    QString lastTime;
    for (int i = 0; i < 4; ++i) {
        const QRegularExpressionMatch m = stopLine.match(out[i]);
        QVERIFY2(m.hasMatch(), qPrintable(out[i]));
        QCOMPARE(m.captured(1).toInt(), i + 1);
        seen.append(m.captured(2));
        // A plain string comparison orders the zero-padded HH:MM times correctly. lastTime starts
        // empty, so the first stop always passes, and later stops must be strictly later.
        QVERIFY(m.captured(5) > lastTime);
        lastTime = m.captured(5);
    }
    QVERIFY(out[0].contains(QStringLiteral(", Długa ")));
    QVERIFY(out[0].contains(QStringLiteral(", 30-001 Kraków, ")));
    seen.sort();
    QCOMPARE(seen, QStringList({"ALFA", "BETA", "GAMMA", "ŁÓDŹ1"}));
    static const QRegularExpression summary(
        QStringLiteral("^Przystanków: 4, Dni: 1, Kilometrów: (\\d+\\.\\d)$"));
    const QRegularExpressionMatch m = summary.match(out.last());
    QVERIFY2(m.hasMatch(), qPrintable(out.last()));
    // Loose bounds only: the exact distance depends on the stop order the planner picks.
    QVERIFY(m.captured(1).toDouble() > 5 && m.captured(1).toDouble() < 60);

    // The file is the plan printed: the same stops in the same order.
    QFile f(gpx);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList routeCodes;
    // Only name elements that follow an rtept are collected. A wpt start switches collection off,
    // so waypoint names do not get mixed into the route.
    bool inRoutePoint = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("rtept"))
            inRoutePoint = true;
        else if (xml.isStartElement() && xml.name() == QLatin1String("wpt"))
            inRoutePoint = false;
        else if (inRoutePoint && xml.isStartElement() && xml.name() == QLatin1String("name"))
            routeCodes.append(xml.readElementText());
    }
    QVERIFY(!xml.hasError());
    QStringList printed;
    for (int i = 0; i < 4; ++i)
        printed.append(stopLine.match(out[i]).captured(2));
    // Expected order: START, the four printed codes in printed order, then POWRÓT. That is six
    // names in all.
    QCOMPARE(routeCodes, QStringList{"START"} + printed + QStringList{"POWRÓT"});
}

// The codes file has no BOM, and the expected output shows the first code read as ŁÓDŹ1.
void BatchRouteTest::codesInWindows1250()
{
    QTemporaryDir dir;
    const QString db = partnerDatabase();
    const QString settings = settingsFor(db, QString());
    // "ŁÓDŹ1" in Windows-1250, then a JSON plan.
    const QString codes = writeFile(dir, QStringLiteral("kody.txt"),
                                    QByteArray("\xA3\xD3"
                                               "D\x8F"
                                               "1\r\nALFA\r\n"));
    // The .json extension makes the program write the plan as JSON; the other tests get GPX from a
    // .gpx path.
    const QString json = dir.filePath(QStringLiteral("plan.json"));
    const Result r = run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"),
                          codes, QStringLiteral("--out"), json});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Without a start the first code is the start and the first visit at 08:00.
    QVERIFY2(r.out.startsWith(QStringLiteral("DZIEŃ 1. 1. ŁÓDŹ1 Łódzka Hurtownia, Długa 5, "
                                             "30-001 Kraków, 08:00\n")),
             qPrintable(r.out));
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    route::RoutePlan plan;
    QString error;
    // The file must parse and hold two stops, and the printed summary must equal planSummary of
    // that parsed plan. So the file and the printout describe the same plan.
    QVERIFY2(route::readPlanJson(f.readAll(), &plan, &error), qPrintable(error));
    QCOMPARE(plan.stopCount(), 2);
    QVERIFY(r.out.endsWith(route::planSummary(plan) + QLatin1Char('\n')));
}

void BatchRouteTest::partnerWithoutPositionIsLeftOut()
{
    QTemporaryDir dir;
    const QString settings = settingsFor(partnerDatabase(), QString());
    const QString codes =
        writeFile(dir, QStringLiteral("kody.txt"), QByteArray("ALFA\nBEZ\nBETA\n"));
    const Result r =
        run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"), codes});
    // Exit code 1: the plan is still made and printed, with BEZ left out and reported on stderr,
    // leaving 2 stops.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("Kontrahent BEZ nie ma położenia: pominięty w trasie.\n"));
    QVERIFY(r.out.endsWith(QStringLiteral("\n")));
    QVERIFY(lines(r.out).last().startsWith(QStringLiteral("Przystanków: 2, Dni: 1, Kilometrów: ")));
}

// Each row gives the codes file contents, an optional --out path (empty means none) and a text
// that stderr must contain.
void BatchRouteTest::errors_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("unknown code") << QByteArray("ALFA\nNIEMA\n") << QString()
                                  << "Nieznany kod kontrahenta: NIEMA";
    QTest::newRow("no codes") << QByteArray("\r\n  \r\n") << QString()
                              << "nie zawiera żadnego kodu";
    // The length is given explicitly, so the NUL byte stays inside the five bytes instead of
    // ending the array at "AL".
    QTest::newRow("not text") << QByteArray("AL\0FA", 5) << QString()
                              << "nie jest plikiem tekstowym";
    // For an unwritable output file, the error is expected to name the file.
    QTest::newRow("out unwritable") << QByteArray("ALFA\n") << "/nonexistent-dir/plan.pdf"
                                    << "plan.pdf";
}

void BatchRouteTest::errors()
{
    QFETCH(QByteArray, codes);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString settings = settingsFor(partnerDatabase(), QString());
    QStringList args{QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"),
                     writeFile(dir, QStringLiteral("kody.txt"), codes)};
    if (!out.isEmpty())
        args << QStringLiteral("--out") << out;
    const Result r = run(args);
    // Every row in errors_data must fail with exit code 2.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// The first run uses the routing server: one table request and one route request. The second run
// gets no answer from the server, and the plan must still come out with exit code 0 and a warning.
void BatchRouteTest::roadServiceAndItsFailure()
{
    testsupport::RoutingServer server;
    QVERIFY(server.start());
    QTemporaryDir dir;
    const QString db = partnerDatabase();
    const QString codes =
        writeFile(dir, QStringLiteral("kody.txt"), QByteArray("ALFA\nBETA\nGAMMA\n"));
    const QString settings = settingsFor(
        db,
        QStringLiteral("Start=50.068260,19.945101\r\nRoutingUrl=%1\r\nRoutingTimeoutMs=1000\r\n")
            .arg(server.url()));
    const Result road =
        run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"), codes});
    QVERIFY2(road.exitCode == 0, qPrintable(road.err));
    QCOMPARE(road.err, QString());
    QCOMPARE(server.tableRequests(), 1);
    QCOMPARE(server.routeRequests(), 1);

    server.setMode(testsupport::RoutingServer::Mode::Silent);
    const Result fallback =
        run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"), codes});
    QCOMPARE(fallback.exitCode, 0);
    QVERIFY2(fallback.err.startsWith(QStringLiteral("Serwis tras niedostępny")),
             qPrintable(fallback.err));
    // The road is 1.5 times the great circle, the fallback 1.3 times.
    auto km = [](const QString &out) {
        return lines(out).last().section(QStringLiteral("Kilometrów: "), 1).toDouble();
    };
    // With the road at 1.5 times the great circle and the fallback at 1.3, the ratio is about 1.5
    // / 1.3 ≈ 1.15. That clears the 1.1 margin.
    QVERIFY(km(road.out) > km(fallback.out) * 1.1);
}

// Start is given as an address, not coordinates. The geocoder is asked for it once, and the GPX
// start point carries the answered position with seven decimals.
void BatchRouteTest::startAddressAskedOnce()
{
    testsupport::GeocoderServer geocoder;
    QVERIFY(geocoder.start());
    const QString office = QStringLiteral("ul. Pawia 9, 31-154 Kraków");
    geocoder.setFound(office, QStringLiteral("50.068260"), QStringLiteral("19.945101"));
    QTemporaryDir dir;
    const QString settings = testsupport::writeBatchSettings(
        QStringLiteral("sqlite:") + partnerDatabase(), geocoder.url(), QString(),
        QStringLiteral("baza"), QStringLiteral("[Trasy]\r\nStart=%1\r\n").arg(office));
    const QString codes = writeFile(dir, QStringLiteral("kody.txt"), QByteArray("ALFA\nBETA\n"));
    const QString gpx = dir.filePath(QStringLiteral("t.gpx"));
    const QStringList args{QStringLiteral("--settings"),   settings,
                           QStringLiteral("--plan-route"), codes,
                           QStringLiteral("--out"),        gpx};
    const Result first = run(args);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    QCOMPARE(geocoder.queries(), QStringList{office});
    QFile f(gpx);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("<rtept lat=\"50.0682600\" lon=\"19.9451010\">"));
    // The next run takes the start from the cache.
    const Result second = run(args);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, first.out);
    // The query count stays at 1 after the second run, and its output matches the first run word
    // for word.
    QCOMPARE(geocoder.queries().size(), 1);
}

// The T-SQL side of the partner query, through the SQL Server stand-in.
void BatchRouteTest::overSqlServer()
{
    // The password contains ';' and '}' and must reach the server unchanged, since the server is
    // started with the same password.
    const QString password = QStringLiteral("Tajne;hasło}1");
    // The TDS server serves the file from partnerDatabase, so the same partners are read through
    // the SQL Server path.
    testsupport::TdsServer server;
    testsupport::TdsServer::Options options;
    options.sqliteFile = partnerDatabase();
    options.password = password;
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    QTemporaryDir dir;
    const QString settings = testsupport::writeBatchSettings(
        server.serverName(), QStringLiteral("http://127.0.0.1:9/search"), password,
        QStringLiteral("CDN_Firma"), QStringLiteral("[Trasy]\r\nStart=50.068260,19.945101\r\n"));
    const QString codes =
        writeFile(dir, QStringLiteral("kody.txt"), QByteArray("ŁÓDŹ1\nALFA\nBEZ\n"));
    const Result r =
        run({QStringLiteral("--settings"), settings, QStringLiteral("--plan-route"), codes});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("Kontrahent BEZ nie ma położenia: pominięty w trasie.\n"));
    const QStringList out = lines(r.out);
    // Three lines: two stops (ŁÓDŹ1 and ALFA) plus the summary. BEZ is only reported on stderr,
    // which gives exit code 1.
    QCOMPARE(out.size(), 3);
    QVERIFY(out.join(QLatin1Char('\n'))
                .contains(QStringLiteral(" ŁÓDŹ1 Łódzka Hurtownia, Długa 5, 30-001 Kraków, ")));
    QVERIFY(out.last().startsWith(QStringLiteral("Przystanków: 2, Dni: 1, Kilometrów: ")));
}

QTEST_GUILESS_MAIN(BatchRouteTest)
#include "test_batch_route.moc"
