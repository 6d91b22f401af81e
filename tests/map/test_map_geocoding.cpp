// codeAddress2 against a loopback server that speaks the geocoder's API: the
// result field's texts, the request it sends, late answers, and that the view
// stays where it is.

#include "map/GeocodeLane.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"

#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace webmap;

// Every test shares one map page from maptest::mapPage(), one loopback geocoder and one recording
// sink for the whole run. init() clears the server's query log and the markers before each test,
// so exact query lists and marker counts start from nothing.
class TestMapGeocoding : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    // Created in initTestCase() and deleted in cleanupTestCase(). The tests only read its page
    // through field(); scripts go to the shared page from maptest::mapPage().
    QWebEngineView *view = nullptr;
    // Collects what the program would report to the user. answers() requires it to stay empty, so
    // a failed lookup must show only in the result field and never as a message.
    ui::RecordingSink sink;

    // Evaluates a script expression on the shared map page and hands back its value. It is static
    // because it needs no member, only the page the test utilities keep.
    static QVariant js(const QString &expression)
    {
        return maptest::mapPage()->evaluate(expression);
    }
    // Reads the hidden input "result" through GetElementAttribute, the same way the program reads
    // a geocoding answer. It gives an empty string while no answer has been written.
    QString field() const
    {
        return GetElementAttribute(view->page(), QStringLiteral("input"), QStringLiteral("result"),
                                   QStringLiteral("value"));
    }
    // Builds the script text of one codeAddress2 call with a fixed description and colour 1; the
    // marker code defaults to "0". answers() checks that a placed marker's info equals this
    // description.
    static QString call(const QString &address, const QString &code = QStringLiteral("0"))
    {
        return codeAddress2Call(address, QStringLiteral("Kontrahent:<BR>(K1) Alfa"), code,
                                ColorToHtml(1));
    }
    // Sends one geocoding call on an emptied field and waits for its answer.
    QString geocode(const QString &address)
    {
        // The field is emptied first because the wait below stops at the first non-empty value; a
        // text left by an earlier call would otherwise be returned at once.
        maptest::runScript(QStringLiteral("document.getElementById('result').value = ''"));
        maptest::runScript(call(address));
        QString answer;
        // The result of waitFor is not checked here. On a timeout the empty answer is returned,
        // and the caller's QCOMPARE fails on it.
        maptest::waitFor([&] {
            answer = field();
            return !answer.isEmpty();
        });
        return answer;
    }

  private slots:
    void initTestCase()
    {
        // The sink is installed before the page is created and loaded, so anything reported while
        // the map starts up is recorded in it as well.
        ui::setSink(&sink);
        // The server has to be listening before its URLs are read into the settings below.
        QVERIFY(server.start());
        view = new QWebEngineView;
        view->resize(800, 600);
        view->show();
        MapSettings s;
        // Tiles also come from the loopback server, so loading the page needs no outside network.
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = server.url();
        maptest::showMapPage(view, s);
        // Runs any queued script calls and raises their errors now, before the first test starts.
        maptest::mapPage()->flush();
    }

    void cleanupTestCase()
    {
        delete view;
        ui::setSink(nullptr);
    }

    void init()
    {
        // Each test compares server.queries() with an exact list, so the log from earlier tests is
        // dropped here.
        server.clearQueries();
        maptest::runScript(QStringLiteral("ClearMarkers()"));
    }

    void answers_data()
    {
        // The address column holds the text exactly as passed to codeAddress2, double quotes
        // included. markerAt is the expected "lat,lng" of the single marker, or empty when none
        // should be placed.
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("markerAt");

        // Worked case: lat 52.2297 and lon 21.0122 become the field text "52.2297:21.0122",
        // latitude and longitude joined by a colon; the marker sits at the same numbers joined by
        // a comma.
        QTest::newRow("found") << "\"00-001, Polna 5, Warszawa\"" << 200
                               << QByteArray("[{\"lat\":52.2297,\"lon\":21.0122}]")
                               << "52.2297:21.0122"
                               << "52.2297,21.0122";
        QTest::newRow("negative longitude")
            << "\"28001, Madrid\"" << 200 << QByteArray("[{\"lat\":40.4,\"lon\":-3.7}]")
            << "40.4:-3.7"
            << "40.4,-3.7";
        // Latitude and longitude arrive as JSON strings next to other keys. The other keys are
        // ignored, and the strings are written to the field with their digits unchanged.
        QTest::newRow("texts as the public service sends them")
            << "\"00-950\"" << 200
            << QByteArray("[{\"place_id\":7,\"lat\":\"52.2296756\",\"lon\":\"21.0122287\","
                          "\"display_name\":\"Warszawa\"}]")
            << "52.2296756:21.0122287"
            << "52.2296756,21.0122287";
        // Number texts are written in the shortest numeric form: "50.10" becomes 50.1 and "19.0"
        // becomes 19, both in the field and on the marker.
        QTest::newRow("number text form")
            << "\"Zero\"" << 200 << QByteArray("[{\"lat\":\"50.10\",\"lon\":\"19.0\"}]")
            << "50.1:19"
            << "50.1,19";
        // Every failure writes "ERROR " followed by the address exactly as given, quotes included,
        // and places no marker. The empty markerAt then matches the empty join of markersArray.
        QTest::newRow("empty list") << "\"99-999, Nigdzie\"" << 200 << QByteArray("[]")
                                    << "ERROR \"99-999, Nigdzie\"" << QString();
        // Status 500 counts as a failure even though the body would parse to a usable place.
        QTest::newRow("server error")
            << "\"00-001, Warszawa\"" << 500 << QByteArray("[{\"lat\":1,\"lon\":2}]")
            << "ERROR \"00-001, Warszawa\"" << QString();
        QTest::newRow("malformed json") << "\"00-002\"" << 200 << QByteArray("[{\"lat\":52.1,")
                                        << "ERROR \"00-002\"" << QString();
        QTest::newRow("latitude not a number")
            << "\"00-003\"" << 200 << QByteArray("[{\"lat\":\"abc\",\"lon\":\"21.0\"}]")
            << "ERROR \"00-003\"" << QString();
        QTest::newRow("longitude missing") << "\"00-004\"" << 200 << QByteArray("[{\"lat\":52}]")
                                           << "ERROR \"00-004\"" << QString();
        QTest::newRow("not a list") << "\"00-005\"" << 200 << QByteArray("{\"lat\":1,\"lon\":2}")
                                    << "ERROR \"00-005\"" << QString();
        // An apostrophe, a backslash, a script end tag, CR LF and U+2028 must all come back
        // unchanged in the ERROR text. They have to pass whole through the call's script literal
        // and through the page.
        QTest::newRow("hostile address")
            << "\"O'Brien\\ </script>\r\n\u2028\"" << 200 << QByteArray("[]")
            << "ERROR \"O'Brien\\ </script>\r\n\u2028\"" << QString();
    }
    void answers()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, markerAt);
        // The search text is the address without the double quotes that wrap it.
        const QString q = address.mid(1, address.size() - 2);
        // The server answers a request for exactly this search text with the given status and
        // body.
        server.setAnswer(q, status, body);
        // The view is set without animation so that the centre and zoom read just below are final
        // and can be compared after geocoding.
        maptest::runScript(QStringLiteral("map.setView([50, 20], 8, {animate: false})"));
        const QString viewBefore =
            js(QStringLiteral("map.getCenter().toString() + map.getZoom()")).toString();

        QCOMPARE(geocode(address), expected);
        // One codeAddress2 call sends exactly one request, carrying the unquoted text.
        QCOMPARE(server.queries(), QStringList{q});
        // Markers are drawn after the answer is written. markersPlaced() catching up with
        // markersArray.length means every marker that will be placed is on the map.
        QVERIFY(maptest::waitFor(
            [] { return js(QStringLiteral("markersPlaced() === markersArray.length")).toBool(); }));
        const QString markers =
            js(QStringLiteral("markersArray.map(m => m.getLatLng().lat + ',' + m.getLatLng().lng)"
                              ".join(' ')"))
                .toString();
        // On the failure rows markersArray is empty, the join gives "" and that matches the empty
        // markerAt.
        QCOMPARE(markers, markerAt);
        if (!markerAt.isEmpty())
            QCOMPARE(js(QStringLiteral("markersArray[0].info")).toString(),
                     QStringLiteral("Kontrahent:<BR>(K1) Alfa"));
        // Geocoding never moves or zooms the map.
        QCOMPARE(js(QStringLiteral("map.getCenter().toString() + map.getZoom()")).toString(),
                 viewBefore);
        QCOMPARE(sink.messages, QStringList());
    }

    // The ampersand must travel inside the query value instead of splitting it into another
    // parameter, so the server logs the whole text as one query.
    void requestFormAndIdentification()
    {
        server.setFound(QStringLiteral("00-001, Polna 5 & 6, Warszawa"), QStringLiteral("52"),
                        QStringLiteral("21"));
        QCOMPARE(geocode(QStringLiteral("\"00-001, Polna 5 & 6, Warszawa\"")),
                 QStringLiteral("52:21"));
        QCOMPARE(server.queries(), QStringList{QStringLiteral("00-001, Polna 5 & 6, Warszawa")});
        // Each request names the program in its User-Agent header, and the header starts with a
        // fixed name and version.
        QVERIFY(server.lastUserAgent().startsWith("ZorvikKontrahentow/1.0.3"));
    }

    void secondCallFailing()
    {
        server.setFound(QStringLiteral("00-001, Warszawa"), QStringLiteral("52.23"),
                        QStringLiteral("21.01"));
        // The first call succeeds and leaves "52.23:21.01" in the field.
        QCOMPARE(geocode(QStringLiteral("\"00-001, Warszawa\"")), QStringLiteral("52.23:21.01"));
        // The field is not emptied between the calls: the second answer replaces the first.
        maptest::runScript(call(QStringLiteral("\"99-999\"")));
        // The wait needs the exact ERROR text, because the field is already non-empty when the
        // call is sent.
        QVERIFY(maptest::waitFor([&] { return field() == QLatin1String("ERROR \"99-999\""); }));
        // Both requests reached the server, in the order they were sent.
        QCOMPARE(server.queries(),
                 (QStringList{QStringLiteral("00-001, Warszawa"), QStringLiteral("99-999")}));
    }

    void lateAnswerDropped()
    {
        // The fourth argument holds back the answer to "slow" by 1500; "fast" is answered at once.
        server.setFound(QStringLiteral("slow"), QStringLiteral("50"), QStringLiteral("19"), 1500);
        server.setFound(QStringLiteral("fast"), QStringLiteral("51"), QStringLiteral("20"));
        maptest::runScript(QStringLiteral("document.getElementById('result').value = ''"));
        maptest::runScript(call(QStringLiteral("\"slow\"")));
        // The test waits until "slow" is at the server before sending "fast". This fixes the order
        // of the two requests, so "slow" is the earlier one whose answer comes late.
        QVERIFY(server.waitForQueries(1));
        maptest::runScript(call(QStringLiteral("\"fast\"")));
        // "fast" was sent later but is answered first, and its position goes into the field.
        QVERIFY(maptest::waitFor([&] { return field() == QLatin1String("51:20"); }));
        // The earlier request's answer arrives later and changes nothing.
        QVERIFY(maptest::waitFor(
            [] { return js(QStringLiteral("geocodeAnswersDropped")).toInt() == 1; }));
        // The late answer for "slow" did not overwrite the newer answer.
        QCOMPARE(field(), QStringLiteral("51:20"));
        QVERIFY(maptest::waitFor(
            [] { return js(QStringLiteral("markersPlaced() === markersArray.length")).toBool(); }));
        // Only the marker of "fast" is placed, at latitude 51; "slow" adds none.
        QCOMPARE(
            js(QStringLiteral("markersArray.map(m => m.getLatLng().lat).join(' ')")).toString(),
            QStringLiteral("51"));
    }

    // After the program has read the field, the request is closed: its answer,
    // coming later, neither writes the field nor puts a marker.
    void answerAfterTheReadIsDropped()
    {
        // The answer is held back by 600, long enough for the read below to happen first.
        server.setFound(QStringLiteral("late"), QStringLiteral("50"), QStringLiteral("19"), 600);
        // The request goes through the page's own geocode() rather than a script string, which is
        // how the program itself starts a lookup.
        maptest::mapPage()->geocode(QStringLiteral("\"late\""), QStringLiteral("opis"),
                                    QStringLiteral("0"), ColorToHtml(1));
        // The request is at the server before the result is read, so the read happens while the
        // request is still open.
        QVERIFY(server.waitForQueries(1));
        // Reading while no answer has come gives an empty result, and this read closes the
        // request.
        QCOMPARE(maptest::mapPage()->takeResult(), QString());
        // This test counts drops relative to the current counter value, because earlier tests may
        // already have dropped answers.
        const int dropped = js(QStringLiteral("geocodeAnswersDropped")).toInt();
        QVERIFY(maptest::waitFor(
            [&] { return js(QStringLiteral("geocodeAnswersDropped")).toInt() == dropped + 1; }));
        // The late answer is dropped: the field stays empty and markersArray stays at zero.
        QCOMPARE(field(), QString());
        QCOMPARE(js(QStringLiteral("markersArray.length")).toInt(), 0);
    }

    // The field holds plain decimals on the globe: a tiny number is not
    // written in exponent form, a position off the globe is no answer.
    void answersWrittenAsPlainPositions_data()
    {
        // The server sends lat and lon as these texts. expected is the field text, or an ERROR for
        // the address X.
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("expected");
        // The exponent form is expanded to a plain decimal that keeps every significant digit:
        // 1.2345678901e-7 is written as 0.00000012345678901.
        QTest::newRow("tiny latitude") << "1.2345678901e-7"
                                       << "19.5"
                                       << "0.00000012345678901:19.5";
        QTest::newRow("tiny negative longitude") << "52.1"
                                                 << "-0.0000005"
                                                 << "52.1:-0.0000005";
        // Latitude 95 and longitude 200 are off the globe, so each row fails exactly like an
        // unusable answer.
        QTest::newRow("latitude 95") << "95"
                                     << "20"
                                     << "ERROR \"X\"";
        QTest::newRow("longitude 200") << "50"
                                       << "200"
                                       << "ERROR \"X\"";
        // 1e308 is a finite number, but it is still refused as a position.
        QTest::newRow("huge") << "1e308"
                              << "20"
                              << "ERROR \"X\"";
    }
    void answersWrittenAsPlainPositions()
    {
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(QString, expected);
        server.setFound(QStringLiteral("X"), lat, lon);
        QCOMPARE(geocode(QStringLiteral("\"X\"")), expected);
    }

    // A run that keeps more requests in flight than the browser engine sends
    // from one page gets a second page of its own: all of them reach the
    // geocoder at once, each answer comes back under its id, and a request
    // given up on either page is aborted and never answered.
    void requestsBeyondOnePage()
    {
        // The lane is a second page that runs only geocoding requests, so that more requests can
        // be in flight at once.
        WebMapPage *page = maptest::mapPage();
        // Asking for 10 parallel requests is more than the 6 one page sends at once, so the page
        // builds a lane.
        page->setGeocodeParallel(10);
        QVERIFY(page->geocodeLane());
        // The lane loads asynchronously. The slot count reaches 12, six on the map page plus six
        // on the lane, only once the lane is ready.
        QVERIFY(maptest::waitFor([&] { return page->geocodeSlots() == 12; }));
        // Every query gets the same answer, held back by 1500, so all requests stay in flight
        // while the test checks them.
        server.setDefaultAnswer(200, QByteArray("[{\"lat\":50,\"lon\":19}]"), 1500);
        for (int id = 1; id <= 10; ++id)
            page->startGeocode(id, QStringLiteral("\"lane %1\"").arg(id));
        // All ten are at the geocoder before the first answer: one page
        // alone gets no more than six there.
        QVERIFY(server.waitForQueries(10, 1200));
        // The first and last requests reached the server less than 1200 apart, so none of them
        // waited for an earlier answer.
        QVERIFY(server.requests().constLast().receivedMs -
                    server.requests().constFirst().receivedMs <
                1200);
        // Requests 3 and 4 are given up while in flight; they may sit on either page.
        page->cancelGeocode(3);
        page->cancelGeocode(4);
        QList<GeocodeAnswer> answers;
        // takeGeocodeAnswers() hands over what has come since the last call, so the answers are
        // added up across polls.
        QVERIFY(maptest::waitFor([&] {
            answers += page->takeGeocodeAnswers();
            return answers.size() >= 8;
        }));
        // A further 300 of waiting catches any answer for a cancelled request that might still
        // come after the first eight.
        QTest::qWait(300);
        answers += page->takeGeocodeAnswers();
        QSet<int> answered;
        for (const GeocodeAnswer &a : std::as_const(answers)) {
            QCOMPARE(a.status, GeocodeAnswer::Found);
            QCOMPARE(a.latitude, QStringLiteral("50"));
            answered.insert(a.id);
        }
        // Exactly the eight requests that were not cancelled are answered, each id once.
        QCOMPARE(answers.size(), 8);
        QCOMPARE(answered, (QSet<int>{1, 2, 5, 6, 7, 8, 9, 10}));
        int aborted = 0;
        // The server marks a request as aborted when its connection closed before the answer. Two
        // aborted requests show that cancelling stopped the requests at the network, not only
        // their answers.
        for (const auto &r : server.requests())
            aborted += r.aborted ? 1 : 0;
        QCOMPARE(aborted, 2);
        // Back to what one page sends: the second page goes.
        page->setGeocodeParallel(1);
        QVERIFY(!page->geocodeLane());
        QCOMPARE(page->geocodeSlots(), 6);
        // Later tests rely on the empty default answer.
        server.setDefaultAnswer(200, QByteArray("[]"));
    }

    // When the second page's process ends, the requests it held are asked
    // from the map page: every one is still answered.
    void laneEndingLosesNoRequest()
    {
        WebMapPage *page = maptest::mapPage();
        // Twelve parallel requests, so the lane is built again.
        page->setGeocodeParallel(12);
        QVERIFY(maptest::waitFor([&] { return page->geocodeSlots() == 12; }));
        // Answers are held back by 800, so the requests are still open when the lane is ended.
        server.setDefaultAnswer(200, QByteArray("[{\"lat\":51,\"lon\":18}]"), 800);
        for (int id = 21; id <= 28; ++id)
            page->startGeocode(id, QStringLiteral("\"koniec %1\"").arg(id));
        // All eight are at the geocoder within 700, before the first answer is sent.
        QVERIFY(server.waitForQueries(8, 700));
        // Four of the eight run on the lane and the other four on the map page.
        QCOMPARE(page->geocodeLane()->inFlight(), 4);
        // The lane has a render process of its own. It differs from the map page's process, so
        // killing it leaves the map page running.
        const qint64 pid = page->geocodeLane()->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QVERIFY(pid != page->page()->renderProcessPid());
        QVERIFY(testsupport::killProcess(pid));
        // Once its process has ended the lane is removed and the slots fall back to six.
        QVERIFY(maptest::waitFor([&] { return !page->geocodeLane(); }));
        QCOMPARE(page->geocodeSlots(), 6);
        QSet<int> answered;
        // All eight ids are still answered as Found, including the four that were on the lane.
        QVERIFY(maptest::waitFor([&] {
            for (const GeocodeAnswer &a : page->takeGeocodeAnswers())
                if (a.status == GeocodeAnswer::Found)
                    answered.insert(a.id);
            return answered.size() == 8;
        }));
        // The lane's four were cut off at the geocoder and asked again.
        QCOMPARE(server.queries().size(), 12);
        // Resets the lane and the default answer for the tests that follow.
        page->setGeocodeParallel(1);
        server.setDefaultAnswer(200, QByteArray("[]"));
    }

    void unreachableGeocoder()
    {
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        // Port 0 makes the system choose a free port; closing the server releases it, so no one is
        // listening there.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        // A separate view and page get their own settings, so the shared page's geocoder address
        // stays as it is.
        QWebEngineView other;
        other.resize(400, 300);
        other.show();
        MapSettings s;
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.geocoderUrl = QStringLiteral("http://127.0.0.1:%1/search").arg(port);
        // The page is built on the other view's profile and then shown in that view.
        WebMapPage handle(other.page()->profile(), s);
        other.setPage(handle.page());
        handle.run(call(QStringLiteral("\"00-001\"")));
        QString answer;
        QVERIFY(maptest::waitFor([&] {
            answer = handle.evaluate(QStringLiteral("document.getElementById('result').value"))
                         .toString();
            return !answer.isEmpty();
        }));
        // A refused connection writes the same ERROR text as a failed answer.
        QCOMPARE(answer, QStringLiteral("ERROR \"00-001\""));
    }

    // The candidates of "Umieść…": up to five places with their full names,
    // each position checked as a single answer's is, through the channel.
    void candidates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("answer");
        // Each expected entry is "lat,lng name", formatted as candidates() builds it below.
        QTest::addColumn<QStringList>("expected"); // "lat,lng name"

        // Builds a JSON list of seven places. For example i = 2 gives lat "52.2", lon "21.2" and
        // the name "Polna 2, Śródmieście, Warszawa"; a comma goes before every place after the
        // first.
        QByteArray seven = "[";
        QStringList five;
        for (int i = 1; i <= 7; ++i) {
            seven += QStringLiteral("%1{\"place_id\":%2,\"lat\":\"52.%2\",\"lon\":\"21.%2\","
                                    "\"display_name\":\"Polna %2, Śródmieście, Warszawa\"}")
                         .arg(i > 1 ? QStringLiteral(",") : QString())
                         .arg(i)
                         .toUtf8();
            // Only the first five are expected, in the order the server sent them.
            if (i <= 5)
                five << QStringLiteral("52.%1,21.%1 Polna %1, Śródmieście, Warszawa").arg(i);
        }
        seven += "]";
        QTest::newRow("first five of seven, in order")
            << 200 << seven << int(GeocodeAnswer::Found) << five;
        // Trace: "abc" and latitude 95 are left out, "1e1" is read as 10 and " 2 " as 2, a
        // non-text name 42 gives an empty name, and null and 7 are skipped. That leaves "10,2 c"
        // and "52,21 ".
        QTest::newRow("unusable places left out")
            << 200
            << QByteArray("[{\"lat\":\"abc\",\"lon\":\"1\",\"display_name\":\"a\"},"
                          "{\"lat\":\"95\",\"lon\":\"20\",\"display_name\":\"b\"},"
                          "{\"lat\":\"1e1\",\"lon\":\" 2 \",\"display_name\":\"c\"},"
                          "{\"lat\":52,\"lon\":21,\"display_name\":42},null,7]")
            << int(GeocodeAnswer::Found) << QStringList{"10,2 c", "52,21 "};
        // The name comes back as plain text with tags and quotes unchanged. The trailing space and
        // U+2028 are missing from the expected text, so the name arrives with its ends trimmed.
        QTest::newRow("names are texts, never markup")
            << 200
            << QByteArray("[{\"lat\":1,\"lon\":2,\"display_name\":\"</script><b>O'Brien</b> "
                          "\\\"x\\\" \\u2028\"}]")
            << int(GeocodeAnswer::Found)
            << QStringList{QStringLiteral("1,2 </script><b>O'Brien</b> \"x\"")};
        // An empty list is NotFound, while a list with no usable place is Failed.
        QTest::newRow("empty list")
            << 200 << QByteArray("[]") << int(GeocodeAnswer::NotFound) << QStringList();
        QTest::newRow("no usable place") << 200 << QByteArray("[{\"lat\":\"x\",\"lon\":1}]")
                                         << int(GeocodeAnswer::Failed) << QStringList();
        QTest::newRow("server error") << 500 << QByteArray("[{\"lat\":1,\"lon\":2}]")
                                      << int(GeocodeAnswer::Failed) << QStringList();
        QTest::newRow("not a list") << 200 << QByteArray("{\"lat\":1,\"lon\":2}")
                                    << int(GeocodeAnswer::Failed) << QStringList();
    }
    void candidates()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        // The text as typed, quotes and all: no address form is unwrapped.
        const QString q = QStringLiteral("\"Polna 5\", Warszawa & okolice");
        server.setAnswer(q, status, body);
        // -1 marks that no answer has come yet.
        int gotId = -1, gotStatus = -1;
        QStringList got;
        // The lambda captures locals by reference, so the connection is ended below before they go
        // out of scope.
        const QMetaObject::Connection c =
            connect(maptest::mapPage()->bridge(), &PageBridge::candidatesAnswer, this,
                    [&](int id, int st, const QList<GeocodeCandidate> &list) {
                        gotId = id;
                        gotStatus = st;
                        for (const GeocodeCandidate &g : list)
                            got << QString::number(g.latitude) + QLatin1Char(',') +
                                       QString::number(g.longitude) + QLatin1Char(' ') + g.name;
                    });
        // 4711 is the request id, and the answer must carry it back.
        maptest::mapPage()->startCandidates(4711, q);
        QVERIFY(maptest::waitFor([&] { return gotId >= 0; }));
        disconnect(c);
        QCOMPARE(gotId, 4711);
        QCOMPARE(server.queries(), QStringList{q});
        // The candidates request asks the geocoder for at most five places.
        QCOMPARE(server.lastLimit(), QStringLiteral("5"));
        QCOMPARE(gotStatus, answer);
        QCOMPARE(got, expected);
        // Nothing is put on the map.
        QCOMPARE(js(QStringLiteral("markersArray.length")).toInt(), 0);
    }

    void candidatesOfAClosedGeocoder()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // The page's geocoder address is changed directly, pointing it at a port where no one
        // listens.
        maptest::runScript(QStringLiteral("geocoder.url = 'http://127.0.0.1:%1/search'").arg(port));
        int gotStatus = -1;
        const QMetaObject::Connection c =
            connect(maptest::mapPage()->bridge(), &PageBridge::candidatesAnswer, this,
                    [&](int, int st, const QList<GeocodeCandidate> &) { gotStatus = st; });
        maptest::mapPage()->startCandidates(4712, QStringLiteral("Warszawa"));
        // The result of the wait is kept and checked only after the address is restored. A timeout
        // therefore cannot leave the shared page pointing at the closed port for later tests.
        const bool answered = maptest::waitFor([&] { return gotStatus >= 0; });
        disconnect(c);
        maptest::runScript(QStringLiteral("geocoder.url = '%1'").arg(server.url()));
        QVERIFY(answered);
        // A geocoder that cannot be reached is reported as Unreachable, apart from Failed.
        QCOMPARE(gotStatus, int(GeocodeAnswer::Unreachable));
    }
};

MAP_TEST_MAIN(TestMapGeocoding)
#include "test_map_geocoding.moc"
