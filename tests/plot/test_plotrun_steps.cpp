// The plot run's steps against a stand-in page and a real SQLite database:
// attempts and address forms, answers, the store, stops and failures. No
// browser and no waiting: the stand-in answers at once.

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "map/MapBridge.h"
#include "map/MapPage.h"
#include "map/MapSettings.h"
#include "plot/GeocodeCache.h"
#include "plot/PlotRun.h"
#include "session/Session.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <functional>

namespace
{

// Answers every geocoding request from a table, at once.
class StandInPage : public webmap::MapPage
{
  public:
    // A form missing from the table gives NotFound from startGeocode and "ERROR <address>" from
    // geocode.
    QHash<QString, QString> answers; // address as sent -> "lat:lng"
    // Ordered record of page calls as text, matched exactly by the tests, e.g. "put 54.35:18.64
    // [1] approx".
    QStringList calls;
    QStringList infos; // info texts of approximate markers
    // Result of the last geocode call. takeResult hands it out once and clears it.
    QString field;
    QList<webmap::GeocodeAnswer> ready;
    // Makes both reading calls throw ScriptError, as a page whose script functions are missing
    // would.
    bool failOnRead = false;
    // Runs after each request. The tests use it to count requests in flight or to start a nested
    // run.
    std::function<void()> onGeocode;
    // Reported by geocodeSlots. The maximum int puts no limit on the run from the page's side.
    int room = std::numeric_limits<int>::max();

    int geocodeSlots() const override { return room; }

    void ensureMapPage() override { calls << QStringLiteral("ensure"); }
    void clearMarkers() override { calls << QStringLiteral("clear"); }
    void putMarker(const QString &address, const QString &, const QString &n, const QString &e,
                   const QString &markerCode, const QString &) override
    {
        calls << QStringLiteral("put %1 %2:%3 [%4]").arg(address, n, e, markerCode);
    }
    void geocode(const QString &address, const QString &, const QString &, const QString &) override
    {
        calls << QStringLiteral("geocode %1").arg(address);
        // An unknown form yields a field starting "ERROR " followed by the form.
        field = answers.value(address, QStringLiteral("ERROR ") + address);
        if (onGeocode)
            onGeocode();
    }
    QString takeResult() override
    {
        if (failOnRead)
            throw webmap::ScriptError("ReferenceError: takeGeocodeResult is not defined");
        return std::exchange(field, QString());
    }
    int placeQueuedMarkers() override { return 0; }
    void flush() override {}
    void putMarkers(const QList<webmap::StoredMarker> &markers) override
    {
        // Each marker is logged as "put n:e [code]", with " approx" appended for approximate ones;
        // only approximate markers keep their description in `infos`.
        for (const webmap::StoredMarker &m : markers) {
            calls << QStringLiteral("put %1:%2 [%3]%4")
                         .arg(m.n, m.e, m.markerCode,
                              m.approximate ? QStringLiteral(" approx") : QString());
            if (m.approximate)
                infos << m.description;
        }
    }
    // Answers at once: the answer is queued in `ready` before this returns, so the run finds it at
    // its next read.
    void startGeocode(int id, const QString &address) override
    {
        calls << QStringLiteral("geocode %1").arg(address);
        webmap::GeocodeAnswer answer;
        answer.id = id;
        const QString text = answers.value(address);
        // The text is split at its first colon; a colon at position 0 or none at all, including an
        // absent form, gives NotFound. For example, "54.35:18.64" splits at 5 into "54.35" and
        // "18.64". Text such as "abc:19.5" is Found here, and the run itself has to reject it.
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            answer.status = webmap::GeocodeAnswer::Found;
            answer.latitude = text.left(colon);
            answer.longitude = text.mid(colon + 1);
        } else {
            answer.status = webmap::GeocodeAnswer::NotFound;
        }
        ready << answer;
        if (onGeocode)
            onGeocode();
    }
    void cancelGeocode(int) override {}
    // Empties `ready`, so each answer is read only once.
    QList<webmap::GeocodeAnswer> takeGeocodeAnswers() override
    {
        if (failOnRead)
            throw webmap::ScriptError("ReferenceError: geocodeRequest is not defined");
        return std::exchange(ready, {});
    }
    void fitToMarkers() override { calls << QStringLiteral("fit"); }
    bool showPartner() override
    {
        calls << QStringLiteral("show");
        return true;
    }
    int infoSends = 0;     // sendMarkerInfos()
    int infoSendsIdle = 0; // sendMarkerInfosWhenIdle()
    void sendMarkerInfos() override { ++infoSends; }
    void sendMarkerInfosWhenIdle() override { ++infoSendsIdle; }
};

// Counts waits and runs the hook, then calls `answered` at once, since the answers are already
// queued.
class NoWait : public plot::WaitPolicy
{
  public:
    int answerWaits = 0;
    std::function<void()> onWait;
    // The hook runs before `answered`, so a test can request a stop or reset its count before the
    // run reads the answers.
    void waitForAnswer(int, const std::function<bool()> &answered) override
    {
        ++answerWaits;
        if (onWait)
            onWait();
        answered();
    }
    void pump() override {}
};

// Declaration order is construction order. `run` is built last because it takes the session and
// the wait policy above it.
struct Fixture {
    QString path = testsupport::createSchemaFile();
    session::Session session;
    StandInPage page;
    NoWait wait;
    plot::PlotRun run{session, wait};

    Fixture()
    {
        // Partner id 1 is never plotted.
        testsupport::addPartner(path, 1, QStringLiteral("NIKT"), QStringLiteral("Nikt"),
                                QStringLiteral("00-000"), QStringLiteral("Nigdzie"),
                                QStringLiteral("Żadna"), QStringLiteral("0"), 1, 0);
        // AKT is given a stored position below, so it is plotted without being asked and is logged
        // AKTUALNY.
        testsupport::addPartner(path, 2, QStringLiteral("AKT"), QStringLiteral("Aktualny"),
                                QStringLiteral("31-001"), QStringLiteral("Kraków"),
                                QStringLiteral("Długa"), QStringLiteral("1"), 1, 0);
        // BETA has no stored position; each test's answer table decides what becomes of it.
        testsupport::addPartner(path, 3, QStringLiteral("BETA"), QStringLiteral("Beta"),
                                QStringLiteral("80-001"), QStringLiteral("Gdańsk"),
                                QStringLiteral("Leśna"), QStringLiteral("2"), 0, 1);
        // CEL has no answer in most tests, so it goes through all three forms and ends not found.
        testsupport::addPartner(path, 4, QStringLiteral("CEL"), QStringLiteral("Cel"),
                                QStringLiteral("99-999"), QStringLiteral("Nibylandia"),
                                QStringLiteral("Krzywa"), QStringLiteral("3"), 1, 1);
        session.ADConnection1()->setParams(testsupport::sqliteParams(path));
        session.setMapPage(&page);
        session.ensureCoordinateAttributes();
        session.ADQuery1()->close(); // its pending read would hold the file
        // AKT's coordinates use the attribute ids that ensureCoordinateAttributes set up.
        testsupport::addAttribute(path, session.AttrIdN().toInt(), 2, QStringLiteral("50.06"));
        testsupport::addAttribute(path, session.AttrIdE().toInt(), 2, QStringLiteral("19.94"));
    }

    // Excludes partner 2, whose rows the fixture wrote, so only what the run stored appears.
    // Sorting by partner and attribute keeps the list stable to compare.
    QList<QStringList> stored()
    {
        return testsupport::sqliteRows(
            path, QStringLiteral("select KnA_PodmiotId, KnA_DeAId, KnA_WartoscTxt from kntatrybuty "
                                 "where KnA_PodmiotId<>2 order by KnA_PodmiotId, KnA_DeAId"));
    }
};

// The first log line expected from every run with the arguments "0" and an empty string.
const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

} // namespace

class TestPlotRunSteps : public QObject
{
    Q_OBJECT
  private slots:
    void attemptsFormsAndStore()
    {
        Fixture f;
        // Only BETA's postal code and city form answers; CEL gets no answer at all.
        f.page.answers.insert(QStringLiteral("\"80-001, Gdańsk\""), QStringLiteral("54.35:18.64"));
        QSignalSpy finished(&f.run, &plot::PlotRun::finished);
        f.run.run(QStringLiteral("0"), QString());

        // Requests go out ahead of the walk; the forms keep their order.
        QCOMPARE(f.page.calls.mid(0, 2), QStringList({"ensure", "clear"}));
        QCOMPARE(f.page.calls.last(), QStringLiteral("fit"));
        // One marker at a fixed position and AKT's marker from its stored coordinates.
        QVERIFY(f.page.calls.contains("put 50.068260:19.945101 [3]"));
        QVERIFY(f.page.calls.contains("put 50.06:19.94 [0]"));
        // Found only without the street: an approximate position.
        QVERIFY(f.page.calls.contains("put 54.35:18.64 [1] approx"));
        QCOMPARE(f.page.infos.size(), 1);
        QVERIFY(f.page.infos.at(0).endsWith(
            "<BR>Położenie przybliżone (kod pocztowy i miejscowość, bez ulicy)"));
        // The forms are tried full, then postal code and city, then postal code alone. BETA stops
        // at the second because it is found there, while CEL uses all three. That gives 2 + 3 = 5
        // requests, matching the five waits below.
        QCOMPARE(f.page.calls.filter(QStringLiteral("geocode")),
                 QStringList({"geocode \"80-001, Leśna 2, Gdańsk\"", "geocode \"80-001, Gdańsk\"",
                              "geocode \"99-999, Krzywa 3, Nibylandia\"",
                              "geocode \"99-999, Nibylandia\"", "geocode \"99-999\""}));
        // The first attempt is logged without a prefix, the second with "- " and the third with
        // "-- ". BETA's second attempt is the one logged NOWY.
        QCOMPARE(f.run.logLines(),
                 QStringList({office, "AKTUALNY(AKT): \"31-001, Długa 1, Kraków\"",
                              "BŁAD(BETA): \"80-001, Leśna 2, Gdańsk\"",
                              "- NOWY(BETA): \"80-001, Leśna 2, Gdańsk\"",
                              "BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\"",
                              "- BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\"",
                              "-- BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\""}));
        QCOMPARE(f.wait.answerWaits, 5);
        // The current positions are the fixed one and AKT's.
        QCOMPARE(f.run.currentCount(), 2);
        QCOMPARE(f.run.newCount(), 1);
        QCOMPARE(f.run.notFoundCount(), 1);
        // Only BETA's two coordinate rows are stored; CEL, not found, adds none.
        QCOMPARE(f.stored(), (QList<QStringList>{{"3", f.session.AttrIdN(), "54.35"},
                                                 {"3", f.session.AttrIdE(), "18.64"}}));
        QCOMPARE(finished.count(), 1);
        // A run that ends normally reports true.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!f.session.plotRunning());
    }

    // A stored position that the geocoding cache knows to come from a
    // shorter address form is placed as approximate in later runs too.
    void approximatePositionsRemembered()
    {
        Fixture f;
        webmap::MapSettings settings;
        settings.geocodeIntervalMs = 0;
        settings.geocodeCacheFile = testsupport::tempDir() + QStringLiteral("/cache.sqlite");
        // Configuring a cache file lets the run remember which form each answer came from.
        f.run.configure(settings);
        // This time BETA is found only by its short form, while CEL is found by its full address.
        f.page.answers.insert(QStringLiteral("\"80-001, Gdańsk\""), QStringLiteral("54.35:18.64"));
        f.page.answers.insert(QStringLiteral("\"99-999, Krzywa 3, Nibylandia\""),
                              QStringLiteral("50.5:19.5"));
        f.run.run(QStringLiteral("0"), QString());
        QCOMPARE(f.run.newCount(), 2);
        f.page.calls.clear();
        f.page.infos.clear();
        // In the second run all four are current. BETA is still approximate because the cache
        // knows its form; AKT was never in the cache and is placed plainly.
        f.run.run(QStringLiteral("0"), QString());
        QCOMPARE(f.run.currentCount(), 4);
        QVERIFY(f.page.calls.contains("put 54.35:18.64 [1] approx"));
        QVERIFY(f.page.calls.contains("put 50.5:19.5 [2]"));   // found with the full address
        QVERIFY(f.page.calls.contains("put 50.06:19.94 [0]")); // stored by someone else
        QCOMPARE(f.page.infos.size(), 1);
    }

    // Only a number on the globe is an answer; anything else is not found.
    void answersThatAreNoPosition_data()
    {
        // Each row has a colon, so the page reports Found, yet none is a usable position.
        QTest::addColumn<QString>("answer");
        // 95 exceeds the 90 degree latitude limit and 200 exceeds the 180 degree longitude limit.
        QTest::newRow("off the globe") << "95:200";
        QTest::newRow("exponent cut in half") << "1.2345678901e-7:19.5";
        QTest::newRow("not a number") << "abc:19.5";
        // 1e999 overflows a double.
        QTest::newRow("infinite") << "1e999:19.5";
    }
    void answersThatAreNoPosition()
    {
        QFETCH(QString, answer);
        Fixture f;
        f.page.answers.insert(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""), answer);
        // With these arguments only BETA is asked; CEL is not in the run, or notFoundCount would
        // be 2.
        f.run.run(QStringLiteral("1"), QStringLiteral("3"));
        // The full form's answer is rejected and the shorter forms have no answer, so BETA is
        // counted once as not found.
        QCOMPARE(f.run.newCount(), 0);
        QCOMPARE(f.run.notFoundCount(), 1);
        QVERIFY(f.stored().isEmpty());
    }

    // Whatever the geocoding cache holds as found, every partner of the run
    // ends logged and counted: a remembered text that is no position is
    // dropped and its form asked again.
    void badRememberedPositionsAreAskedAgain_data()
    {
        // QVariant columns let the cache row hold NULL, numbers or text.
        QTest::addColumn<QVariant>("latitude");
        QTest::addColumn<QVariant>("longitude");
        QTest::newRow("off the globe") << QVariant("95") << QVariant("200");
        // The text is bound as a parameter value. The run must drop it as no position, not execute
        // it.
        QTest::newRow("SQL text") << QVariant("1); drop table answers; --") << QVariant("19");
        QTest::newRow("NULL") << QVariant() << QVariant();
        QTest::newRow("empty") << QVariant("") << QVariant("");
        QTest::newRow("a colon inside") << QVariant("54.35:18") << QVariant("18.64");
        // 540 is far beyond the latitude range.
        QTest::newRow("a number, not a text") << QVariant(540) << QVariant(18.64);
    }
    void badRememberedPositionsAreAskedAgain()
    {
        QFETCH(QVariant, latitude);
        QFETCH(QVariant, longitude);
        Fixture f;
        const QString cacheFile = testsupport::tempDir() + QStringLiteral("/cache.sqlite");
        // A sound cache with one found row for BETA's full address...
        plot::GeocodeCache(cacheFile).rememberFound(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""),
                                                    QStringLiteral("1"), QStringLiteral("2"));
        // ... whose position is then overwritten with what the row holds.
        testsupport::sqliteExec(cacheFile,
                                QStringLiteral("update answers set latitude = ?, longitude = ?"),
                                {latitude, longitude});
        webmap::MapSettings settings;
        settings.geocodeIntervalMs = 0;
        settings.geocodeCacheFile = cacheFile;
        f.run.configure(settings);
        f.page.answers.insert(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""),
                              QStringLiteral("54.35:18.64"));
        f.run.run(QStringLiteral("0"), QString());

        // The bad row is ignored and the full form goes to the page again.
        QVERIFY(f.page.calls.contains("geocode \"80-001, Leśna 2, Gdańsk\""));
        QCOMPARE(f.run.logLines(),
                 QStringList({office, "AKTUALNY(AKT): \"31-001, Długa 1, Kraków\"",
                              "NOWY(BETA): \"80-001, Leśna 2, Gdańsk\"",
                              "BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\"",
                              "- BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\"",
                              "-- BŁAD(CEL): \"99-999, Krzywa 3, Nibylandia\""}));
        // Every partner is counted exactly once: two current, one new and one not found make four.
        QCOMPARE(f.run.currentCount() + f.run.newCount() + f.run.notFoundCount(), 4);
        QCOMPARE(f.run.newCount(), 1);
        QCOMPARE(f.stored(), (QList<QStringList>{{"3", f.session.AttrIdN(), "54.35"},
                                                 {"3", f.session.AttrIdE(), "18.64"}}));
        // The fresh answer replaced the bad row.
        QCOMPARE(plot::GeocodeCache(cacheFile)
                     .lookup(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""))
                     .latitude,
                 QStringLiteral("54.35"));
    }

    // GeocodeParallel beyond what the browser engine sends at once, or beyond
    // what the page has room for now: the requests that would wait in the
    // engine's queue are not handed over, so none times out unsent.
    void parallelWithinWhatTheEngineSends_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("pageSlots");
        // `setting` is the configured parallelism and `pageSlots` the room the page reports;
        // `most` is the expected peak of requests handed over between two waits.
        QTest::addColumn<int>("most");
        const int any = std::numeric_limits<int>::max();
        // Settings above GeocodePacer::maxParallel are capped at it.
        QTest::newRow("32") << 32 << any << plot::GeocodePacer::maxParallel;
        QTest::newRow("64") << 64 << any << plot::GeocodePacer::maxParallel;
        // The page's room of 6 is lower than the setting of 10, so it is the limit.
        QTest::newRow("10, the page's room 6") << 10 << 6 << 6;
    }
    void parallelWithinWhatTheEngineSends()
    {
        QFETCH(int, setting);
        QFETCH(int, pageSlots);
        QFETCH(int, most);
        Fixture f;
        f.page.room = pageSlots;
        webmap::MapSettings settings;
        settings.geocodeIntervalMs = 0;
        settings.geocodeParallel = setting;
        // A cache of its own: answers remembered by other runs are not asked.
        settings.geocodeCacheFile = testsupport::tempDir() + QStringLiteral("/cache.sqlite");
        f.run.configure(settings);
        // configure caps only by maxParallel; the page's room is not part of this value.
        QCOMPARE(f.run.geocodeParallel(), qMin(setting, plot::GeocodePacer::maxParallel));
        // Requests out at once, counted as the stand-in page gets them.
        int inFlight = 0, mostSeen = 0;
        // Each request handed over raises the count and each wait resets it, so mostSeen is the
        // largest batch sent before a wait.
        f.page.onGeocode = [&] { mostSeen = qMax(mostSeen, ++inFlight); };
        f.wait.onWait = [&] { inFlight = 0; };
        // Adds 40 partners, ids 10 to 49, each with its own postal code and no stored position or
        // answer. Together with the fixed position, AKT, BETA and CEL that makes the 44 counted
        // below.
        testsupport::sqliteExec(
            f.path,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 49) INSERT INTO kontrahenci (Knt_KntId, Knt_Kod, "
                           "Knt_Nazwa1, Knt_KodPocztowy, Knt_Miasto, Knt_Ulica, Knt_NrDomu, "
                           "Knt_Rodzaj_Odbiorca, Knt_Rodzaj_Konkurencja) SELECT i, "
                           "printf('P%04d', i), 'Firma', printf('%02d-001', i), 'Miasto', "
                           "'Polna', '1', 1, 0 FROM n"));
        f.run.run(QStringLiteral("0"), QString());
        QCOMPARE(mostSeen, most);
        QCOMPARE(f.run.currentCount() + f.run.newCount() + f.run.notFoundCount(), 44);
    }

    // A cache setting that names something else (here a folder) is said
    // once and the run goes on without the file.
    void runGoesOnWithoutAForeignCache()
    {
        Fixture f;
        // Points the cache setting at a folder instead of a file.
        const QString folder = testsupport::tempDir();
        webmap::MapSettings settings;
        settings.geocodeIntervalMs = 0;
        settings.geocodeCacheFile = folder;
        f.run.configure(settings);
        f.page.answers.insert(QStringLiteral("\"80-001, Gdańsk\""), QStringLiteral("54.35:18.64"));
        QSignalSpy notices(&f.run, &plot::PlotRun::notice);
        f.run.run(QStringLiteral("0"), QString());
        QCOMPARE(notices.count(), 1);
        // The notice names the folder in the platform's native separators.
        QVERIFY(notices.at(0).at(0).toString().contains(QDir::toNativeSeparators(folder)));
        // The run still finishes: BETA is new and CEL is not found.
        QCOMPARE(f.run.newCount(), 1);
        QCOMPARE(f.run.notFoundCount(), 1);
        QVERIFY(QFileInfo(folder).isDir());
        // The folder is left empty, so the run created nothing in it.
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // A remembered position is stored as the page writes a fresh one: in
    // plain decimals, cut to the stored length only then.
    void rememberedNumbersAreStoredAsPlainDecimals_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<QString>("storedLatitude");
        QTest::addColumn<QString>("storedLongitude");
        // The expected values are the plain decimals cut to 14 characters. For example,
        // 5.1234567890123e1 is 51.234567890123, which is 15 characters and cut to 51.23456789012.
        // The cut works on the text, so trailing zeros such as those in 18.64000000000 remain.
        QTest::newRow("exponent longer than the stored length") << "5.1234567890123e1"
                                                                << "1.8640000000001e1"
                                                                << "51.23456789012"
                                                                << "18.64000000000";
        // An uppercase E is read as well: 1e1 becomes "10" and 2E1 becomes "20".
        QTest::newRow("short exponent") << "1e1"
                                        << "2E1"
                                        << "10"
                                        << "20";
        // -5e-1 becomes -0.5 and 1.5e+1 becomes 15, with no exponent in the stored text.
        QTest::newRow("negative exponent") << "-5e-1"
                                           << "1.5e+1"
                                           << "-0.5"
                                           << "15";
        QTest::newRow("plain, cut") << "54.123456789012345"
                                    << "18.64"
                                    << "54.12345678901"
                                    << "18.64";
    }
    void rememberedNumbersAreStoredAsPlainDecimals()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(QString, storedLatitude);
        QFETCH(QString, storedLongitude);
        Fixture f;
        const QString cacheFile = testsupport::tempDir() + QStringLiteral("/cache.sqlite");
        plot::GeocodeCache(cacheFile).rememberFound(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""),
                                                    latitude, longitude);
        webmap::MapSettings settings;
        settings.geocodeIntervalMs = 0;
        settings.geocodeCacheFile = cacheFile;
        f.run.configure(settings);
        // A remembered answer means no geocode call at all, yet it counts as new and is stored.
        f.run.run(QStringLiteral("1"), QStringLiteral("3"));
        QVERIFY(f.page.calls.filter(QStringLiteral("geocode")).isEmpty());
        QCOMPARE(f.run.newCount(), 1);
        QCOMPARE(f.stored(), (QList<QStringList>{{"3", f.session.AttrIdN(), storedLatitude},
                                                 {"3", f.session.AttrIdE(), storedLongitude}}));
    }

    // A stored position off the globe (what an earlier program stored
    // unchecked) is no position: no marker, not fitted to, listed with why.
    void storedPositionsOffTheGlobe_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<QString>("reason");
        QTest::newRow("latitude beyond the pole") << "95"
                                                  << "19.5"
                                                  << "położenie poza zakresem";
        QTest::newRow("longitude beyond the date line") << "54.3"
                                                        << "500"
                                                        << "położenie poza zakresem";
        // 1e308 is still a finite double, but it lies far outside the ranges.
        QTest::newRow("largest double") << "1e308"
                                        << "1e308"
                                        << "położenie poza zakresem";
        // This is 10^308 written without an exponent: 309 digits that must still be read as out of
        // range.
        QTest::newRow("309 digits") << QLatin1String("1") + QString(308, u'0') << "18"
                                    << "położenie poza zakresem";
        // For a value that is not a number, the reason quotes both stored texts.
        QTest::newRow("no number") << "abc"
                                   << "18"
                                   << "zapisana pozycja nie jest liczbą (N: \"abc\", E: \"18\")";
    }
    void storedPositionsOffTheGlobe()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(QString, reason);
        Fixture f;
        // Gives BETA (id 3) the stored coordinates under test.
        testsupport::addAttribute(f.path, f.session.AttrIdN().toInt(), 3, latitude);
        testsupport::addAttribute(f.path, f.session.AttrIdE().toInt(), 3, longitude);
        f.run.run(QStringLiteral("0"), QString());
        // No page call contains the start of the stored latitude, so no marker carries it.
        QCOMPARE(f.page.calls.filter(latitude.left(20)).size(), 0);
        QCOMPARE(f.page.calls.filter(QStringLiteral("put")).size(), 2); // the office and AKT
        const QList<plot::Unplaced> unplaced = f.run.unplaced();
        // BETA is listed with the expected reason, and CEL is listed too because it is not found.
        QCOMPARE(unplaced.size(), 2);
        QCOMPARE(unplaced.at(0).code, QStringLiteral("BETA"));
        QCOMPARE(plot::unplacedReasonText(unplaced.at(0)), reason);
        QCOMPARE(unplaced.at(1).code, QStringLiteral("CEL"));
    }

    // Many partners come from the reading threads in many hand-overs: the
    // log keeps the query's order, a partner to geocode among them included,
    // and the progress window learns the number of rows once.
    void manyPartnersInOrder()
    {
        // Adds 600 partners, M0000 to M0599 with ids 10 to 609. The house number equals the id, so
        // M0300 (id 310) lives at Polna 310.
        Fixture f;
        testsupport::sqliteExec(
            f.path,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 609) INSERT INTO kontrahenci (Knt_KntId, Knt_Kod, "
                           "Knt_Nazwa1, Knt_KodPocztowy, Knt_Miasto, Knt_Ulica, Knt_NrDomu, "
                           "Knt_Rodzaj_Odbiorca, Knt_Rodzaj_Konkurencja) SELECT i, "
                           "printf('M%04d', i - 10), 'Firma', '00-001', 'Warszawa', 'Polna', "
                           "i, 1, 0 FROM n"));
        // Both coordinates are "52.1" for every M partner, so all 600 are current and none is
        // asked.
        for (const QString &definition : {f.session.AttrIdN(), f.session.AttrIdE()})
            testsupport::sqliteExec(
                f.path,
                QStringLiteral("INSERT INTO kntatrybuty (KnA_DeAId, KnA_PodmiotTyp, "
                               "KnA_PodmiotId, KnA_WartoscTxt) SELECT ?, 1, Knt_KntId, '52.1' "
                               "FROM kontrahenci WHERE Knt_KntId >= 10"),
                {definition.toInt()});
        // M0300A has no stored position and is the only one of the many to be geocoded. The log is
        // expected to show it right after M0300.
        testsupport::addPartner(f.path, 700, QStringLiteral("M0300A"), QStringLiteral("Nowy"),
                                QStringLiteral("00-002"), QStringLiteral("Warszawa"),
                                QStringLiteral("Leśna"), QStringLiteral("5"), 1, 0);
        f.page.answers.insert(QStringLiteral("\"00-002, Leśna 5, Warszawa\""),
                              QStringLiteral("52.2:21.0"));
        QList<int> told;
        int linesBeforeRows = -1;
        // Records how many lines had been logged when the row count arrived. The expected 0 means
        // the count comes before any partner is logged.
        connect(&f.run, &plot::PlotRun::rowsRead, this, [&](int rows) {
            linesBeforeRows = int(f.run.logLines().size());
            told << rows;
        });
        // This also appends to `told`, so the list is either the final count alone or -1 followed
        // by it.
        connect(&f.run, &plot::PlotRun::rowsCounted, this, [&](int rows) { told << rows; });
        // While the run waits for the geocoder, the info texts of the pins
        // placed so far go to the page; the rest follow the run.
        int infosSentBeforeWait = -1;
        // Only the number of info sends before the first wait is kept.
        f.wait.onWait = [&] {
            if (infosSentBeforeWait < 0)
                infosSentBeforeWait = f.page.infoSends;
        };
        f.run.run(QStringLiteral("0"), QString());
        QVERIFY(infosSentBeforeWait > 0);
        QCOMPARE(f.page.infoSendsIdle, 1);

        const QStringList lines = f.run.logLines();
        // The lines are 1 for the fixed position, 1 for AKT, 3 for BETA, 3 for CEL, 600 for M and
        // 1 for M0300A, 609 in all.
        QCOMPARE(lines.size(), 1 + 1 + 3 + 3 + 600 + 1); // BETA and CEL: three attempts
        QCOMPARE(linesBeforeRows, 0);
        QCOMPARE(told.constLast(), 605); // office, AKT, BETA, CEL, 600 M, M0300A
        QVERIFY(told.size() == 1 || (told.size() == 2 && told.first() == -1));
        const int at = int(lines.indexOf(QStringLiteral("AKTUALNY(M0300): \"00-001, Polna 310, "
                                                        "Warszawa\"")));
        QVERIFY(at > 0);
        QCOMPARE(lines.at(at + 1), QStringLiteral("NOWY(M0300A): \"00-002, Leśna 5, Warszawa\""));
        // M0000 is expected 300 lines before M0300. Partners after M0300 are shifted one line
        // further by M0300A; for example, i = 301 is expected at at + 2.
        for (int i = 0; i < 600; ++i) {
            const QString head = QStringLiteral("AKTUALNY(M%1)").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY2(lines.at(at - 300 + i + (i > 300 ? 1 : 0)).startsWith(head), qPrintable(head));
        }
        // The current count is the fixed position, AKT and the 600 M partners.
        QCOMPARE(f.run.currentCount(), 1 + 1 + 600);
        QCOMPARE(f.run.newCount(), 1);
        // All 600 M markers are placed at their stored 52.1:52.1.
        QCOMPARE(f.page.calls.filter(QStringLiteral("put 52.1:52.1")).size(), 600);
    }

    void stopBetweenPartners()
    {
        Fixture f;
        f.page.answers.insert(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""),
                              QStringLiteral("54.3:18.6"));
        // The window is closed while the run waits for the first answer.
        f.wait.onWait = [&] { f.session.setPlotStopRequested(true); };
        f.run.run(QStringLiteral("0"), QString());
        // The attempt under way is still read and stored; CEL is never asked for.
        QCOMPARE(f.page.calls.filter(QStringLiteral("geocode")),
                 QStringList{"geocode \"80-001, Leśna 2, Gdańsk\""});
        QCOMPARE(f.run.newCount(), 1);
        // BETA's two coordinate rows were stored.
        QCOMPARE(f.stored().size(), 2);
        // The partner query was read to its end.
        QVERIFY(f.session.ADQuery1()->eof());
    }

    // A failure in the page or in the database ends the run with the error;
    // the run is over for the windows, and nothing half is stored.
    void failuresEndTheRun()
    {
        Fixture f;
        f.page.answers.insert(QStringLiteral("\"80-001, Leśna 2, Gdańsk\""),
                              QStringLiteral("54.3:18.6"));
        // The trigger aborts every insert into kntatrybuty, so storing BETA's answer fails.
        testsupport::sqliteExec(f.path,
                                QStringLiteral("create trigger refuse before insert on kntatrybuty "
                                               "begin select raise(abort, 'zablokowane'); end"));
        QSignalSpy finished(&f.run, &plot::PlotRun::finished);
        // The DatabaseError leaves run, yet finished is still emitted, with false.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, f.run.run(QStringLiteral("0"), QString()));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!f.session.plotRunning());
        QCOMPARE(f.run.newCount(), 0);
        QVERIFY(f.stored().isEmpty());

        testsupport::sqliteExec(f.path, QStringLiteral("drop trigger refuse"));
        // With the trigger gone, reading the answers now throws ScriptError instead.
        f.page.failOnRead = true;
        QVERIFY_THROWS_EXCEPTION(webmap::ScriptError, f.run.run(QStringLiteral("0"), QString()));
        QVERIFY(!f.session.plotRunning());
        QVERIFY(f.stored().isEmpty());

        // The next run works again.
        f.page.failOnRead = false;
        // After both failures the run is no longer marked as running, and a run succeeds.
        f.run.run(QStringLiteral("0"), QString());
        QCOMPARE(f.run.newCount(), 1);
    }

    void oneRunAtATime()
    {
        Fixture f;
        int nested = 0;
        // Each request tries to start a second run from inside the first.
        f.page.onGeocode = [&] {
            ++nested;
            f.run.run(QStringLiteral("0"), QString()); // refused: returns at once
        };
        f.run.run(QStringLiteral("1"), QStringLiteral("3"));
        // BETA's three forms gave three requests, since nothing is found here. The four expected
        // lines are those of the outer run alone.
        QCOMPARE(nested, 3);
        QCOMPARE(f.run.logLines().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestPlotRunSteps)
#include "test_plotrun_steps.moc"
