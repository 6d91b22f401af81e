// Paced geocoding end to end (the real page, the loopback geocoder, a SQLite
// database): requests in flight at once with answers out of order, the
// interval between request starts as the geocoder saw it, the time-out that
// aborts a stalled request, the stop when the geocoder cannot be reached, the
// remembered answers, and the list of partners left without a marker.

#include "plot/GeocodeCache.h"
#include "tests/plot/PlotWorld.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>

using namespace plotworld;

namespace
{

// The office always opens the log as a current position, so each expected log in this file starts
// with this line.
const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

// A loopback address where nobody listens.
QString closedGeocoderUrl()
{
    // Port 0 lets the system pick a free port; reading it and closing the server leaves an address
    // that was free a moment ago and where nothing listens now.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/search").arg(port);
}

// Wraps a form in double quotes, the same way the log lines show the forms, so a remembered answer
// matches the form the run asks for.
QString quoted(const QString &form)
{
    return QLatin1Char('"') + form + QLatin1Char('"');
}

} // namespace

class PlotPacingTest : public QObject
{
    Q_OBJECT
  private slots:
    // Four requests go out at once and the first answer is held back, yet the log must list
    // partners in their order, with each partner's attempts together.
    void parallelAnswersAreLoggedInPartnerOrder()
    {
        World w(
            {partner("A1", "Polna", "Warszawa", "00-001"),
             partner("B2", "Leśna", "Gdańsk", "80-001", 0, 1),
             partner("C3", "Długa", "Kraków", "31-001", 1, 1),
             partner("D4", "Krzywa", "Nibylandia", "99-999")},
            [](webmap::MapSettings &s) {
                // Four in flight lets every partner's request start before A1's delayed answer;
                // the 20000 ms wait is far above its 3000 ms delay, so that answer is taken and
                // not timed out.
                s.geocodeParallel = 4;
                s.geocodeWaitMs = 20000;
            },
            true);
        // The first partner's answer comes last.
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2296756", "21.0122287",
                            3000);
        w.geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        // Found only by the bare postal code, so C3 is placed at its third attempt; its stored
        // latitude appears below as 50.12345678901, cut to eleven decimal places.
        w.geocoder.setFound(QStringLiteral("31-001"), "50.12345678901234", "19.5");

        w.form->PlotContractors(QStringLiteral("0"), QString());

        // As one request at a time would give them.
        QCOMPARE(w.form->logLines(),
                 QStringList({office, "NOWY(A1): \"00-001, Polna 1, Warszawa\"",
                              "BŁAD(B2): \"80-001, Leśna 1, Gdańsk\"",
                              "- NOWY(B2): \"80-001, Leśna 1, Gdańsk\"",
                              "BŁAD(C3): \"31-001, Długa 1, Kraków\"",
                              "- BŁAD(C3): \"31-001, Długa 1, Kraków\"",
                              "-- NOWY(C3): \"31-001, Długa 1, Kraków\"",
                              "BŁAD(D4): \"99-999, Krzywa 1, Nibylandia\"",
                              "- BŁAD(D4): \"99-999, Krzywa 1, Nibylandia\"",
                              "-- BŁAD(D4): \"99-999, Krzywa 1, Nibylandia\""}));
        // Stored rows are keyed by the database id, not the partner code, so the ids are looked up
        // first.
        const QString a = w.id("A1"), b = w.id("B2"), c = w.id("C3");
        // Each placed partner adds two rows, latitude then longitude; D4, never found, adds none.
        QCOMPARE(w.storedRows(),
                 QStringList({"KVX_N:" + a + "=52.2296756", "KVX_E:" + a + "=21.0122287",
                              "KVX_N:" + b + "=54.35205", "KVX_E:" + b + "=18.64637",
                              "KVX_N:" + c + "=50.12345678901", "KVX_E:" + c + "=19.5"}));
        QCOMPARE(w.form->newCount(), 3);
        QCOMPARE(w.form->notFoundCount(), 1);
        // The office plus A1, B2 and C3.
        QCOMPARE(w.markersOnPage(), 4);
        // The later partners' last forms were asked while the first one's
        // answer was still out.
        const auto first = w.geocoder.requestsFor(QStringLiteral("00-001, Polna 1, Warszawa"));
        // A1 was found at its first form, so that form was asked exactly once and no shorter form
        // followed.
        QCOMPARE(first.size(), 1);
        // These are the last forms of C3 and D4; both reaching the server before A1's answer went
        // out shows the requests overlapped.
        for (const QString &later : {QStringLiteral("31-001"), QStringLiteral("99-999")})
            QVERIFY(w.geocoder.requestsFor(later).value(0).receivedMs < first[0].answeredMs);
    }

    void intervalBetweenRequestStarts_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("three in flight") << 3;
    }
    // No form is set as found, so each of the three partners tries all three forms: 3 × 3 = 9
    // requests.
    void intervalBetweenRequestStarts()
    {
        QFETCH(int, parallel);
        const int interval = 150;
        World w(
            {partner("A1", "Polna", "Warszawa", "00-001"),
             partner("B2", "Leśna", "Gdańsk", "80-001"),
             partner("C3", "Długa", "Kraków", "31-001")},
            [&](webmap::MapSettings &s) {
                s.geocodeParallel = parallel;
                s.geocodeIntervalMs = interval;
                s.geocodeWaitMs = 20000;
            },
            true);
        w.form->PlotContractors(QStringLiteral("0"), QString());
        const auto requests = w.geocoder.requests();
        QCOMPARE(requests.size(), 9);
        // The run keeps the interval between the starts it makes; how late
        // each request reaches the server varies with the machine's load, so
        // the span of all of them is checked, with one interval to spare.
        const qint64 span = requests.last().receivedMs - requests.first().receivedMs;
        // Eight gaps of 150 ms would span 1200 ms; the check asks for (9 − 2) × 150 = 1050 ms, one
        // interval spared for the load on the machine.
        QVERIFY2(span >= (requests.size() - 2) * interval,
                 qPrintable(QStringLiteral("9 requests within %1 ms").arg(span)));
    }

    // The full form's answer is delayed 30000 ms against a 1000 ms wait, so it times out and the
    // postal code with town is found instead.
    void stalledRequestTimesOutAndIsAborted()
    {
        World w(
            {partner("A1", "Polna", "Warszawa", "00-001")},
            [](webmap::MapSettings &s) { s.geocodeWaitMs = 1000; }, true);
        const QString full = QStringLiteral("00-001, Polna 1, Warszawa");
        w.geocoder.setFound(full, "52.1", "21.1", 30000);
        w.geocoder.setFound(QStringLiteral("00-001, Warszawa"), "52.2", "21.0");

        w.form->PlotContractors(QStringLiteral("0"), QString());

        QCOMPARE(w.form->logLines(), QStringList({office, "BŁAD(A1): \"00-001, Polna 1, Warszawa\"",
                                                  "- NOWY(A1): \"00-001, Polna 1, Warszawa\""}));
        const QString a = w.id("A1");
        // The page writes numbers in their shortest form.
        QCOMPARE(w.storedRows(), QStringList({"KVX_N:" + a + "=52.2", "KVX_E:" + a + "=21"}));
        // The page gave the request up: its connection is closed.
        QTRY_VERIFY(w.geocoder.requestsFor(full).value(0).aborted);
        // One silent request is below the count of silent requests in a row that marks the
        // geocoder unreachable.
        QVERIFY(!w.form->run()->geocoderUnreachable());
    }

    void unreachableGeocoderStopsGeocoding()
    {
        // The closed address is made first so that the settings can carry it into the world.
        const QString url = closedGeocoderUrl();
        // Partners come in the order of their codes.
        World w(
            {partner("A1", "Polna", "Warszawa", "00-001"),
             partner("B1", "Sadowa", "Poznań", "60-001"),
             partner("C2", "Leśna", "Gdańsk", "80-001"),
             partner("D3", "Długa", "Kraków", "31-001")},
            [&](webmap::MapSettings &s) { s.geocoderUrl = url; }, true);
        // B1's stored position places it without a request; it does not restart the count of
        // silent requests: A1's three and C2's first two make five, so C2's third form and D3 are
        // skipped.
        w.store("B1", "52.4", "16.9");
        QStringList notices;
        QObject::connect(w.form->run(), &plot::PlotRun::notice,
                         [&](const QString &text) { notices << text; });

        w.form->PlotContractors(QStringLiteral("0"), QString());

        const QString skipped = QStringLiteral(" (pominięto: usługa geokodowania nieosiągalna)");
        QCOMPARE(w.form->logLines(),
                 QStringList({office, "BŁAD(A1): \"00-001, Polna 1, Warszawa\"",
                              "- BŁAD(A1): \"00-001, Polna 1, Warszawa\"",
                              "-- BŁAD(A1): \"00-001, Polna 1, Warszawa\"",
                              "AKTUALNY(B1): \"60-001, Sadowa 1, Poznań\"",
                              "BŁAD(C2): \"80-001, Leśna 1, Gdańsk\"",
                              "- BŁAD(C2): \"80-001, Leśna 1, Gdańsk\"",
                              "-- BŁAD(C2): \"80-001, Leśna 1, Gdańsk\"" + skipped,
                              "BŁAD(D3): \"31-001, Długa 1, Kraków\"" + skipped}));
        // Current: the office and B1. Not found: A1, C2 and D3.
        QCOMPARE(w.form->currentCount(), 2);
        QCOMPARE(w.form->notFoundCount(), 3);
        QCOMPARE(w.markersOnPage(), 2);
        QVERIFY(w.form->run()->geocoderUnreachable());
        // The notice is raised once per run, not once per skipped partner, and it names the
        // address that failed.
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices[0].contains(url));
        QVERIFY(w.form->LabelNotice->isVisibleTo(w.form.get()));
        // Even A1, asked before the stop, is listed as unreachable and not as not found.
        for (const plot::Unplaced &u : w.form->run()->unplaced())
            QCOMPARE(u.reason, plot::UnplacedReason::Unreachable);
        QCOMPARE(w.form->run()->unplaced().size(), 3);
    }

    // Cases: remembered 3 days ago within 30 is skipped; 31 days is past 30 and asked again; 0
    // days turns the memory off; a remembered form other than the one asked does not match.
    void rememberedNotFound_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<int>("retryDays");
        QTest::addColumn<bool>("skipped");
        const QString full = QStringLiteral("00-001, Polna 1, Warszawa");
        QTest::newRow("within the days") << full << 3 << 30 << true;
        QTest::newRow("days passed") << full << 31 << 30 << false;
        QTest::newRow("memory off") << full << 3 << 0 << false;
        QTest::newRow("address changed")
            << QStringLiteral("00-001, Polna 2, Warszawa") << 3 << 30 << false;
    }
    void rememberedNotFound()
    {
        QFETCH(QString, remembered);
        QFETCH(int, daysAgo);
        QFETCH(int, retryDays);
        QFETCH(bool, skipped);
        World w(
            {partner("A1", "Polna", "Warszawa", "00-001")},
            [&](webmap::MapSettings &s) { s.retryNotFoundDays = retryDays; }, true);
        // The miss is stored in UTC; the log shows its local date in ISO form.
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
        plot::GeocodeCache(w.settings.geocodeCacheFile).rememberNotFound(quoted(remembered), when);
        // Only the postal code with town is found, so A1 is placed at its second attempt whether
        // or not the first was skipped.
        w.geocoder.setFound(QStringLiteral("00-001, Warszawa"), "52.2", "21.0");

        w.form->PlotContractors(QStringLiteral("0"), QString());

        const QString full = QStringLiteral("BŁAD(A1): \"00-001, Polna 1, Warszawa\"");
        QCOMPARE(w.form->logLines().value(1),
                 skipped ? full + QStringLiteral(" (pominięto: nie znaleziono ") +
                               when.toLocalTime().date().toString(Qt::ISODate) + ')'
                         : full);
        QCOMPARE(w.form->logLines().value(2),
                 QStringLiteral("- NOWY(A1): \"00-001, Polna 1, Warszawa\""));
        QCOMPARE(w.geocoder.queries(),
                 skipped ? QStringList({"00-001, Warszawa"})
                         : QStringList({"00-001, Polna 1, Warszawa", "00-001, Warszawa"}));
    }

    // Two partners with the same address: the second takes the answer given for the first, so both
    // count as new and four rows are stored from one request.
    void rememberedAnswerSparesTheRequest()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001"),
                 partner("A2", "Polna", "Warszawa", "00-001")},
                {}, true);
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2", "21.0");
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->newCount(), 2);
        QCOMPARE(w.geocoder.queries().size(), 1);
        QCOMPARE(w.storedRows().size(), 4);
    }

    void unplacedPartnersAndTheirList()
    {
        // Blanks only: listed, but there is nothing to search for.
        const QString empty = QLatin1String("");
        // A0 has only blanks, its postal code a single space, so none of its three forms is sent
        // and each is logged as skipped for lack of an address.
        Partner none = partner("A0", empty, empty, QStringLiteral(" "));
        none.houseNo = empty;
        World w({none, partner("B1", "Polna", "Warszawa", "00-001"),
                 partner("C2", "Sadowa", "Poznań", "60-001"),
                 partner("D3", "Leśna", "Gdańsk", "80-001")},
                {}, true);
        // C2 is not sent to the geocoder, yet it is listed as unplaced because its stored latitude
        // has no longitude.
        w.store("C2", "52.4", QString()); // a latitude without a longitude
        w.geocoder.setFound(QStringLiteral("80-001, Leśna 1, Gdańsk"), "54.3", "18.6");

        w.form->PlotContractors(QStringLiteral("0"), QString());

        // Nothing to search for is not sent.
        QCOMPARE(w.geocoder.queries().size(), 4);
        QCOMPARE(w.form->logLines().mid(1, 3),
                 QStringList({"BŁAD(A0): \" ,  , \" (pominięto: brak adresu)",
                              "- BŁAD(A0): \" ,  , \" (pominięto: brak adresu)",
                              "-- BŁAD(A0): \" ,  , \" (pominięto: brak adresu)"}));
        // A0 and B1; C2 counts as placed from its stored value even though it is listed.
        QCOMPARE(w.form->notFoundCount(), 2);
        QVERIFY(w.form->ButtonUnplaced->isVisibleTo(w.form.get()));

        UnplacedDialog *dialog = w.form->showUnplaced();
        // A0, B1 and C2; D3 was found and is not listed.
        QCOMPARE(dialog->table()->rowCount(), 3);
        QCOMPARE(dialog->table()->item(0, 3)->text(), QStringLiteral("brak adresu"));

        const QString path = w.cacheDir.filePath(QStringLiteral("lista.csv"));
        QVERIFY(dialog->save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte order mark; the rest is split on CRLF, and the final
        // empty entry shows the last row ends with CRLF too.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Fields are separated by semicolons; a field holding quotes is wrapped in quotes with
        // each inner quote doubled.
        QCOMPARE(QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n")),
                 QStringList(
                     {QStringLiteral("Kod;Nazwa;Kod pocztowy;Miejscowość;Ulica;Powód"),
                      "A0;Firma A0;;;;brak adresu",
                      "B1;Firma B1;00-001;Warszawa;Polna 1;\"nie znaleziono "
                      "(sprawdzono: \"\"00-001, Polna 1, Warszawa\"\"; \"\"00-001, Warszawa\"\"; "
                      "\"\"00-001\"\")\"",
                      QStringLiteral("C2;Firma C2;60-001;Poznań;Sadowa 1;\"zapisana pozycja "
                                     "nie jest liczbą (N: \"\"52.4\"\", E: \"\"\"\")\""),
                      ""}));
        // The save is confirmed with the file and its rows.
        QCOMPARE(
            w.sink.messages.last(),
            QStringLiteral("Zapisano plik %1 (wierszy: 3).").arg(QDir::toNativeSeparators(path)));
        // A file that cannot be written is said so.
        w.sink.clear();
        // The save fails when the target's folder is not there; exactly one message tells the
        // user.
        QVERIFY(!dialog->save(w.cacheDir.filePath(QStringLiteral("brak/lista.csv"))));
        QCOMPARE(w.sink.messages.size(), 1);
    }
};

// A full application is built because the test drives widgets and a web page.
QTEST_MAIN(PlotPacingTest)
#include "test_plotpacing.moc"
