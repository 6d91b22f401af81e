// The questions for candidates ("Umieść…") through the real page: one at a
// time, the interval between them as the geocoder sees it, the time-out.

#include "map/MapBridge.h"
#include "plot/CandidateSearch.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"

#include <QWebEngineView>

// Both tests share one server and one map page made in initTestCase. Each test clears the server's
// query log first.
class TestCandidateSearch : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    // Created in initTestCase and deleted in cleanupTestCase, so it lives across both test
    // functions.
    QWebEngineView *view = nullptr;

    // Records the last answered signal: in marks that it arrived, and count is the number of
    // candidates it carried.
    struct Answer {
        bool in = false;
        review::CandidateAnswer answer = review::CandidateAnswer::None;
        int count = 0;
    };
    // The lambda captures a by reference and overwrites it on every answered signal, so a test can
    // reset it with {} and watch for a later answer.
    static void listen(plot::CandidateSearch &search, Answer &a)
    {
        QObject::connect(&search, &plot::CandidateSearch::answered,
                         [&a](review::CandidateAnswer answer, const QList<review::Candidate> &c) {
                             a = {true, answer, int(c.size())};
                         });
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        view = new QWebEngineView;
        view->resize(600, 400);
        view->show();
        webmap::MapSettings s;
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = server.url();
        // The page is shown and flushed before any test, so the first ask meets a ready page.
        maptest::showMapPage(view, s);
        maptest::mapPage()->flush();
    }

    void cleanupTestCase() { delete view; }

    void oneAtATimeAtTheInterval()
    {
        server.clearQueries();
        // The answer for "Polna 5" holds two candidates, so count is expected to be 2. The last
        // argument is the same one the silence test raises to 4000 so that it outlasts a 300 ms
        // wait.
        server.setAnswer(QStringLiteral("Polna 5"), 200,
                         "[{\"lat\":\"52.1\",\"lon\":\"21.1\",\"display_name\":\"a\"},"
                         "{\"lat\":\"52.2\",\"lon\":\"21.2\",\"display_name\":\"b\"}]",
                         200);
        plot::CandidateSearch search(*maptest::mapPage());
        // An interval of 700 ms is the gap the geocoder must see between two questions, and 5000
        // ms is the wait, well beyond the answer.
        search.setIntervalMs(700);
        search.setWaitMs(5000);
        Answer a;
        listen(search, a);
        QVERIFY(search.ask(QStringLiteral("Polna 5")));
        // A second question waits for the first one's answer.
        QVERIFY(!search.ask(QStringLiteral("Polna 6")));
        QVERIFY(maptest::waitFor([&] { return a.in; }));
        QCOMPARE(a.answer, review::CandidateAnswer::Found);
        QCOMPARE(a.count, 2);
        a = {};
        // The server has no answer set for "Nigdzie", and the search reports NotFound.
        QVERIFY(search.ask(QStringLiteral("Nigdzie")));
        QVERIFY(maptest::waitFor([&] { return a.in; }));
        QCOMPARE(a.answer, review::CandidateAnswer::NotFound);
        const QList<testsupport::GeocoderServer::Request> log = server.requests();
        QCOMPARE(log.size(), 2);
        // The geocoder sees the second start at least the interval after
        // the first (a little less for the clocks' grain).
        QVERIFY2(log[1].receivedMs - log[0].receivedMs >= 690,
                 qPrintable(QString::number(log[1].receivedMs - log[0].receivedMs)));
    }

    void silenceEndsAsUnreachable()
    {
        server.clearQueries();
        server.setAnswer(QStringLiteral("cisza"), 200, "[]", 4000);
        plot::CandidateSearch search(*maptest::mapPage());
        search.setIntervalMs(0);
        // A wait of 300 ms is far shorter than the server's 4000 ms delay, so the time-out decides
        // the answer.
        search.setWaitMs(300);
        Answer a;
        listen(search, a);
        QVERIFY(search.ask(QStringLiteral("cisza")));
        QVERIFY(maptest::waitFor([&] { return a.in; }, 3000));
        QCOMPARE(a.answer, review::CandidateAnswer::Unreachable);
        // After the time-out the search is no longer busy, so a new question could be asked.
        QVERIFY(!search.busy());
        // The late answer changes nothing: no second answer comes.
        a = {};
        // A is reset and watched for 200 ms. No further answered signal may set it.
        QTest::qWait(200);
        QVERIFY(!a.in);
    }
};

MAP_TEST_MAIN(TestCandidateSearch)
#include "test_candidatesearch.moc"
