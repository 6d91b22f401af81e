// The plot run's order over a stand-in page that answers the requests in
// flight latest first: whatever the number in flight, the log, the counters
// and the stored rows are those of one request at a time; and the stop after
// five requests without an answer, counted as they come.

#include "map/MapPage.h"
#include "plot/PlotRun.h"
#include "tests/support/MainWindowStandIn.h"

#include <QtTest>

using standin::Partner;
using webmap::GeocodeAnswer;

namespace
{

// Builds a partner with every address field the run reads; the name is derived from the code, so
// rows differ only where the arguments do.
Partner partner(const QString &code, const QString &street, const QString &city,
                const QString &postal)
{
    Partner p;
    p.code = code;
    p.name = QStringLiteral("Firma ") + code;
    p.street = street;
    p.city = city;
    p.postal = postal;
    return p;
}

// Answers by address form; what is not listed is not found (or, with
// `silent`, not answered at all).
class StandInPage : public webmap::MapPage
{
  public:
    // Keyed by the address form exactly as the run sends it, double quotes included (see
    // setAnswers); the value is the latitude and longitude of a Found answer.
    QHash<QString, QPair<QString, QString>> found;
    // When set, every answer becomes Unreachable, whatever `found` holds.
    bool silent = false;
    // Ids started and neither answered nor cancelled, in start order; answerLatest takes from the
    // end.
    QList<int> inFlight;
    // The peak size of inFlight, which sameAsOneAtATime compares with qMin(parallel, 4).
    int mostInFlight = 0;
    // Ids the run withdrew; fiveSilentRequestsStopTheAsking subtracts these from `asked`.
    QList<int> cancelled;
    QStringList asked;
    // Keeps the form of every id, so an answer can still find its address after the id has left
    // inFlight.
    QHash<int, QString> addresses;
    // Answers waiting for the run; takeGeocodeAnswers empties this list, so each answer is handed
    // over only once.
    QList<GeocodeAnswer> ready;
    int markers = 0;

    void ensureMapPage() override {}
    void clearMarkers() override { markers = 0; }
    void putMarker(const QString &, const QString &, const QString &, const QString &,
                   const QString &, const QString &) override
    {
        ++markers;
    }
    void geocode(const QString &, const QString &, const QString &, const QString &) override {}
    QString takeResult() override { return QString(); }
    int placeQueuedMarkers() override { return markers; }
    void flush() override {}
    void putMarkers(const QList<webmap::StoredMarker> &list) override
    {
        markers += int(list.size());
    }
    // Records the request but does not answer it. Answers come only when LatestFirst calls
    // answerLatest, so several requests can be open at once.
    void startGeocode(int id, const QString &address) override
    {
        inFlight << id;
        mostInFlight = qMax(mostInFlight, int(inFlight.size()));
        asked << address;
        addresses.insert(id, address);
    }
    // Removing the id means a later answerLatest can never answer a withdrawn request.
    void cancelGeocode(int id) override
    {
        cancelled << id;
        inFlight.removeAll(id);
    }
    QList<GeocodeAnswer> takeGeocodeAnswers() override { return std::exchange(ready, {}); }
    void fitToMarkers() override {}
    // True only once at least one marker has been placed or counted.
    bool showPartner() override { return markers > 0; }

    // The latest request in flight gets its answer.
    void answerLatest()
    {
        // With nothing open there is nothing to answer. LatestFirst still calls `answered`
        // afterwards.
        if (inFlight.isEmpty())
            return;
        // Answering the newest request first reverses the order in which requests were started.
        // sameAsOneAtATime checks that the run still logs and stores as it would with one request
        // at a time.
        const int id = inFlight.takeLast();
        const QString address = addresses.value(id);
        // `silent` is tested before the table, so a listed form also goes unanswered.
        if (silent)
            ready << GeocodeAnswer{id, GeocodeAnswer::Unreachable, {}, {}};
        else if (found.contains(address))
            ready << GeocodeAnswer{id, GeocodeAnswer::Found, found[address].first,
                                   found[address].second};
        else
            ready << GeocodeAnswer{id, GeocodeAnswer::NotFound, {}, {}};
    }
};

// Each wait answers exactly one request, the latest, and then calls `answered` once, whatever it
// returns.
class LatestFirst : public plot::WaitPolicy
{
  public:
    explicit LatestFirst(StandInPage &page) : m_page(page) {}
    void waitForAnswer(int, const std::function<bool()> &answered) override
    {
        m_page.answerLatest();
        answered();
    }
    void pump() override {}

  private:
    StandInPage &m_page;
};

// Members are built in declaration order, and each one below depends on one above it. `scoped`
// takes &sink, `wait` holds a reference to `page`, and `run` uses host->session. Reordering them
// would hand over members that are not yet built.
struct Bench {
    ui::RecordingSink sink;
    ui::ScopedSink scoped{&sink};
    QString dbPath;
    std::unique_ptr<standin::Host> host;
    StandInPage page;
    LatestFirst wait{page};
    plot::PlotRun run;

    // Every database starts with partner AAA ahead of the given partners, so two benches with the
    // same list hold the same rows.
    explicit Bench(const QList<Partner> &partners, int parallel)
        : dbPath(standin::createDatabase(
              QList<Partner>{partner("AAA", "Zerowa", "Warszawa", "00-950")} + partners)),
          host(std::make_unique<standin::Host>(dbPath)), run(host->session, wait)
    {
        host->session.setMapPage(&page);
        host->session.ensureCoordinateAttributes();
        // The number in flight is the only setting that differs between benches. An interval of 0
        // removes any pause between requests.
        run.setGeocodeParallel(parallel);
        run.setGeocodeIntervalMs(0);
    }
    // Returns "partnerId=value" rows in insertion order (KnA_KnAId), so comparing two lists
    // compares both the values and the order of storing.
    QStringList storedRows()
    {
        standin::DirectDb db(dbPath);
        return db.column(
            QStringLiteral("select a.KnA_PodmiotId || '=' || a.KnA_WartoscTxt from kntatrybuty a "
                           "order by a.KnA_KnAId"));
    }
};

// Only D4 has no form in setAnswers, so a run over these partners gives three new positions and
// one not found.
QList<Partner> fourPartners()
{
    return {partner("A1", "Polna", "Warszawa", "00-001"),
            partner("B2", "Leśna", "Gdańsk", "80-001"), partner("C3", "Długa", "Kraków", "31-001"),
            partner("D4", "Krzywa", "Nibylandia", "99-999")};
}

// The three keys are a full address for A1, postal code and city for B2, and postal code alone for
// C3. Each partner is therefore found at a different attempt.
void setAnswers(StandInPage &page)
{
    page.found.insert(QStringLiteral("\"00-001, Polna 1, Warszawa\""), {"52.2", "21.0"});
    page.found.insert(QStringLiteral("\"80-001, Gdańsk\""), {"54.3", "18.6"});
    page.found.insert(QStringLiteral("\"31-001\""), {"50.1", "19.9"});
}

} // namespace

class PlotRunOrderTest : public QObject
{
    Q_OBJECT
  private slots:
    void sameAsOneAtATime_data()
    {
        QTest::addColumn<int>("parallel");
        // Eight is more than the four partners to ask, so it tests the cap in the last check.
        for (int n : {2, 3, 8})
            QTest::addRow("%d in flight", n) << n;
    }
    void sameAsOneAtATime()
    {
        QFETCH(int, parallel);
        // The reference run asks one request at a time.
        Bench one(fourPartners(), 1);
        setAnswers(one.page);
        one.run.run(QStringLiteral("0"), QString());
        Bench many(fourPartners(), parallel);
        setAnswers(many.page);
        many.run.run(QStringLiteral("0"), QString());

        QCOMPARE(many.run.logLines(), one.run.logLines());
        QCOMPARE(many.storedRows(), one.storedRows());
        // A1, B2 and C3 are new; D4 is not found.
        QCOMPARE(many.run.newCount(), 3);
        QCOMPARE(many.run.notFoundCount(), 1);
        QCOMPARE(many.page.markers, one.page.markers);
        // The same forms were asked.
        QStringList a = one.page.asked, b = many.page.asked;
        a.sort();
        b.sort();
        QCOMPARE(b, a);
        // As many were in flight as allowed (four partners to ask).
        QCOMPARE(many.page.mostInFlight, qMin(parallel, 4));
    }

    void fiveSilentRequestsStopTheAsking_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("three in flight") << 3;
    }
    void fiveSilentRequestsStopTheAsking()
    {
        QFETCH(int, parallel);
        Bench b(fourPartners(), parallel);
        // Every answer is Unreachable, so no request produces a position.
        b.page.silent = true;
        QStringList notices;
        QObject::connect(&b.run, &plot::PlotRun::notice,
                         [&](const QString &text) { notices << text; });
        b.run.run(QStringLiteral("0"), QString());

        // Of the requests handed to the page, those not withdrawn number exactly five, with one or
        // with three in flight. Further requests are stopped or cancelled once five have gone
        // unanswered.
        QCOMPARE(b.page.asked.size() - b.page.cancelled.size(), 5);
        QCOMPARE(notices.size(), 1);
        // All four partners end counted as not found and unplaced, and nothing is stored.
        QCOMPARE(b.run.notFoundCount(), 4);
        QVERIFY(b.run.geocoderUnreachable());
        QCOMPARE(b.run.unplaced().size(), 4);
        QVERIFY(b.storedRows().isEmpty());
    }
};

QTEST_MAIN(PlotRunOrderTest)
#include "test_plotrun_order.moc"
