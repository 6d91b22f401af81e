// The geocoded positions of a batch run killed in the middle (QProcess::kill:
// SIGKILL, on Windows TerminateProcess; no chance to commit or roll back): the real program in its
// own process, on a SQLite file built here, against a loopback geocoder that finds everything.
// Positions are committed in groups; whatever the moment of the kill, every
// partner has both of its coordinate rows or neither, and the next run
// places the rest.

#include "db/DemoDatabase.h"
#include "tests/support/BatchProcess.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

namespace
{

// Partners that have a KVX_N or KVX_E row: id, number of the two codes
// present, and how many rows in all.
const QString coordinateRows =
    QStringLiteral("select a.KnA_PodmiotId, count(distinct d.DeA_Kod), count(*) from kntatrybuty a "
                   "join defatrybuty d on d.DeA_DeAId = a.KnA_DeAId "
                   "where a.KnA_PodmiotTyp = 1 and d.DeA_Kod in ('KVX_N', 'KVX_E') "
                   "group by a.KnA_PodmiotId");

struct Stored {
    int whole = 0;      // both rows, once each
    QStringList halves; // a partner with anything else
};

Stored storedPositions(const QString &db)
{
    Stored s;
    for (const QStringList &row : testsupport::sqliteRows(db, coordinateRows)) {
        if (row.at(1) == QLatin1String("2") && row.at(2) == QLatin1String("2"))
            ++s.whole;
        else
            s.halves << row.join(QLatin1Char('/'));
    }
    return s;
}

} // namespace

class BatchKillTest : public QObject
{
    Q_OBJECT
  private slots:
    void killedRunLeavesNoHalfPosition()
    {
        constexpr int without = 3000;
        const QString db = testsupport::tempDir() + QStringLiteral("/optima.sqlite");
        db::demo::Options options;
        options.partners = without + 3; // the three every run leaves out
        options.withoutCoordinates = without;
        options.fresh = true;
        db::demo::build(db, options);
        QCOMPARE(storedPositions(db).whole, 0);

        // Every address found at once, at one place.
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        geocoder.setDefaultAnswer(
            200, QByteArrayLiteral(R"([{"place_id":1,"lat":"50.0614","lon":"19.9366",)"
                                   R"("display_name":"Kraków"}])"));
        const QString settings = testsupport::writeBatchSettings(
            QStringLiteral("sqlite:") + db, geocoder.url(), QString(), QStringLiteral("baza"),
            QStringLiteral("GeocodeParallel=8\r\n"));

        // Killed once the geocoder has answered a few hundred partners: some
        // groups are committed by then, one is open.
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZORVIK_CREDENTIAL_STORE"), QStringLiteral("off"));
        run.setProcessEnvironment(env);
        QEventLoop loop;
        connect(&run, &QProcess::finished, &loop, &QEventLoop::quit);
        connect(&run, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        bool killed = false;
        connect(&geocoder, &testsupport::GeocoderServer::queryReceived, &run, [&] {
            if (!killed && geocoder.queries().size() >= 700) {
                killed = true;
                run.kill();
            }
        });
        QTimer::singleShot(40000, &loop, &QEventLoop::quit);
        run.start(QStringLiteral(ZORVIK_BINARY),
                  {QStringLiteral("--settings"), settings, QStringLiteral("--plot-all")});
        loop.exec();
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
            QFAIL("the run neither reached the geocoder nor ended in time");
        }
        QVERIFY2(killed, qPrintable(QStringLiteral("the run ended before the kill: %1")
                                        .arg(QString::fromUtf8(run.readAllStandardError()))));
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);

        const Stored afterKill = storedPositions(db);
        QVERIFY2(afterKill.halves.isEmpty(), qPrintable(afterKill.halves.join(QLatin1Char(' '))));
        // Groups were committed before the kill, and not all of them.
        qInfo("positions stored before the kill: %d of %d", afterKill.whole, without);
        QVERIFY2(afterKill.whole > 0, "nothing was committed before the kill");
        QVERIFY2(afterKill.whole < without, qPrintable(QString::number(afterKill.whole)));

        // The next run places the stored ones and finds the rest.
        geocoder.clearQueries();
        const testsupport::BatchResult next =
            testsupport::runBatch(QStringLiteral(ZORVIK_BINARY), settings);
        QVERIFY2(next.exitCode == 0, qPrintable(next.err));
        static const QRegularExpression summary(
            QStringLiteral("Aktualnych: (\\d+), Nowych: (\\d+), Nie znalezionych: (\\d+)\\n$"));
        const QRegularExpressionMatch m = summary.match(next.out);
        QVERIFY2(m.hasMatch(), qPrintable(next.out.right(300)));
        const Stored afterNext = storedPositions(db);
        QVERIFY2(afterNext.halves.isEmpty(), qPrintable(afterNext.halves.join(QLatin1Char(' '))));
        QCOMPARE(afterNext.whole, without);
        QCOMPARE(m.captured(2).toInt(), without - afterKill.whole);
        // The stored ones are not asked again (answers of the lost group may
        // still come from the geocoding cache).
        QVERIFY2(geocoder.queries().size() <= without - afterKill.whole,
                 qPrintable(QString::number(geocoder.queries().size())));
    }
};

QTEST_GUILESS_MAIN(BatchKillTest)
#include "test_batch_kill.moc"
