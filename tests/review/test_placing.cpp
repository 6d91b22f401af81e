// Placing a partner by hand and the proposals of "Geokoduj ponownie": what
// is stored, in a company database and a provenance file built by the test.

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "review/Placing.h"
#include "review/Provenance.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

namespace
{

using review::Source;

// Each instance creates a fresh schema file, a provenance path in the temporary directory and the
// definitions KVX_N and KVX_E. Members are initialized in declaration order, so dbPath must stay
// above defN and defE, which write into it. connection is set to that file in the constructor.
struct Fixture {
    QString dbPath = testsupport::createSchemaFile();
    QString storePath = testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite");
    QString defN = QString::number(testsupport::addDefinition(dbPath, QStringLiteral("KVX_N")));
    QString defE = QString::number(testsupport::addDefinition(dbPath, QStringLiteral("KVX_E")));
    db::Connection connection;

    Fixture() { connection.setParams(testsupport::sqliteParams(dbPath)); }

    // Inserts the partner with house number equal to id, so its full address is "00-950, Zerowa
    // <id>, Warszawa". Coordinate attributes are added only when n is non-empty. The returned
    // Partner mirrors what was inserted.
    review::Partner add(int id, const QString &code, const QString &n = QString(),
                        const QString &e = QString())
    {
        testsupport::addPartner(dbPath, id, code, QStringLiteral("Firma ") + code,
                                QStringLiteral("00-950"), QStringLiteral("Warszawa"),
                                QStringLiteral("Zerowa"), QString::number(id), 1, 0);
        if (!n.isEmpty()) {
            testsupport::addAttribute(dbPath, defN.toInt(), id, n);
            testsupport::addAttribute(dbPath, defE.toInt(), id, e);
        }
        review::Partner p;
        p.id = QString::number(id);
        p.code = code;
        p.name = QStringLiteral("Firma ") + code;
        p.postal = QStringLiteral("00-950");
        p.street = QStringLiteral("Zerowa %1").arg(id);
        p.city = QStringLiteral("Warszawa");
        p.latitude = n;
        p.longitude = e;
        return p;
    }
    // The partner's coordinate rows, KVX_N first.
    QList<QStringList> rows(const review::Partner &p) const
    {
        return testsupport::sqliteRows(dbPath,
                                       "select KnA_WartoscTxt from kntatrybuty where "
                                       "KnA_PodmiotId = ? order by KnA_DeAId",
                                       {p.id.toInt()});
    }
    // The provenance store is opened with this key for the database that connection points to.
    review::DatabaseKey key() const { return review::DatabaseKey::of(connection); }
};

review::Finding finding(const review::Partner &p, review::Reason reason)
{
    review::Finding f;
    f.partner = p;
    f.reason = reason;
    return f;
}

} // namespace

class PlacingTest : public QObject
{
    Q_OBJECT

  private slots:
    // Below a kilometre the distance is given in metres. 0.9996 km rounds up and is shown as "1,0
    // km" rather than "1000 m". Decimals use a comma: 1.234 shows one decimal and 12.6 is rounded
    // to 13. From five digits a non-breaking space groups thousands.
    void distances_data()
    {
        QTest::addColumn<double>("km");
        QTest::addColumn<QString>("text");
        QTest::newRow("metres") << 0.35 << "350 m";
        QTest::newRow("nothing") << 0.0 << "0 m";
        QTest::newRow("just under a kilometre") << 0.9996 << "1,0 km";
        QTest::newRow("one decimal") << 1.234 << "1,2 km";
        QTest::newRow("whole kilometres") << 12.6 << "13 km";
        // Polish groups digits from five on.
        QTest::newRow("four digits") << 1234.4 << "1234 km";
        QTest::newRow("grouped") << 12345.0 << QStringLiteral("12\u00a0345 km");
    }
    void distances()
    {
        QFETCH(double, km);
        QFETCH(QString, text);
        QCOMPARE(review::distanceText(km), text);
    }

    // "Zapisz" stores the current proposal with the source of the form that
    // found it; "Pomiń" leaves the stored position; one partner after another.
    void proposalsSavedAndSkipped()
    {
        Fixture f;
        const review::Partner a = f.add(1, "A", "52.52", "13.405");
        const review::Partner b = f.add(2, "B", "54.0", "18.0");
        const review::Partner c = f.add(3, "C", "50.0", "19.0");
        review::ProvenanceStore store(f.storePath, f.key());
        QVERIFY(store.isOpen());
        db::Dataset query(&f.connection);

        review::ProposalQueue queue;
        // Partner A has two findings but takes one place in the queue, so three partners give a
        // count of 3, shown as "(1 z 3)" in the text.
        queue.start(
            {finding(a, review::Reason::FarFromTown), finding(a, review::Reason::OutsideCountry),
             finding(b, review::Reason::Approximate), finding(c, review::Reason::SharedPoint)});
        QCOMPARE(queue.count(), 3);
        QCOMPARE(queue.current().partner.code, QStringLiteral("A"));
        // Nothing found yet: nothing to store.
        QVERIFY(!queue.save(query, f.defN, f.defE, store));
        // The text gives the distance from the stored position: from 52.52, 13.405 to 53.4301,
        // 14.5602 it is about 127 km.
        queue.found({53.4301, 14.5602}, Source::GeocodedFull);
        QCOMPARE(queue.text(), QStringLiteral("A: nowe położenie 127 km od obecnego (1 z 3)"));
        bool recorded = false;
        QVERIFY(queue.save(query, f.defN, f.defE, store, &recorded));
        QVERIFY(recorded);
        // Coordinates are written with six decimals, and the provenance keeps the partner's full
        // address together with the source passed to found.
        QCOMPARE(f.rows(a), (QList<QStringList>{{"53.430100"}, {"14.560200"}}));
        const review::Provenance pa = store.lookup(a.id);
        QCOMPARE(pa.source, Source::GeocodedFull);
        QCOMPARE(pa.address, QStringLiteral("00-950, Zerowa 1, Warszawa"));
        QCOMPARE(pa.latitude, QStringLiteral("53.430100"));

        QCOMPARE(queue.current().partner.code, QStringLiteral("B"));
        queue.found({54.01, 18.0}, Source::GeocodedCity);
        QVERIFY(queue.text().contains(QStringLiteral("1,1 km od obecnego, znalezione bez ulicy")));
        // skip writes nothing: B keeps its rows and gets no provenance record.
        queue.skip();
        QCOMPARE(f.rows(b), (QList<QStringList>{{"54.0"}, {"18.0"}}));
        QCOMPARE(store.lookup(b.id).source, Source::Unknown);

        QCOMPARE(queue.current().partner.code, QStringLiteral("C"));
        // notFound(true) reports that the service gave no answer, while plain notFound says the
        // place was not found. After either, save has nothing to store, and the queue only moves
        // on through skip.
        queue.notFound(true);
        QCOMPARE(
            queue.text(),
            QStringLiteral("C: usługa geokodowania nie odpowiada; położenie zostaje. (3 z 3)"));
        queue.notFound();
        QVERIFY(queue.text().contains(QStringLiteral("nie znalazł")));
        QVERIFY(!queue.save(query, f.defN, f.defE, store));
        QVERIFY(!queue.finished());
        queue.skip();
        QVERIFY(queue.finished());
        QCOMPARE(f.rows(c), (QList<QStringList>{{"50.0"}, {"19.0"}}));
        // stored lists only the partners whose proposal was saved.
        QCOMPARE(queue.stored(), QStringList{a.id});
    }

    // A position stored whose origin cannot be kept (the origins' file
    // cannot be made) is stored all the same, and that is said.
    void originNotKeptIsSaid()
    {
        Fixture f;
        const review::Partner a = f.add(1, "A", "52.52", "13.405");
        // dbPath is a file, so a store path beneath it cannot be created and the store stays
        // closed. save still writes both rows and sets recorded to false.
        review::ProvenanceStore store(f.dbPath + QStringLiteral("/pochodzenie.sqlite"), f.key());
        QVERIFY(!store.isOpen());
        db::Dataset query(&f.connection);
        review::ProposalQueue queue;
        queue.start({finding(a, review::Reason::FarFromTown)});
        queue.found({53.0, 14.0}, Source::GeocodedFull);
        bool recorded = true;
        QVERIFY(queue.save(query, f.defN, f.defE, store, &recorded));
        QVERIFY(!recorded);
        QCOMPARE(f.rows(a), (QList<QStringList>{{"53.000000"}, {"14.000000"}}));
        QCOMPARE(review::originNotKeptText(QStringLiteral("A"), QStringLiteral("/x/p.sqlite")),
                 QStringLiteral("Położenie kontrahenta A zapisano, ale jego pochodzenia nie można "
                                "zapamiętać w /x/p.sqlite."));
    }

    // A store that fails keeps the proposal for another try.
    void failedStoreKeepsTheProposal()
    {
        Fixture f;
        const review::Partner a = f.add(1, "A", "52.52", "13.405");
        review::ProvenanceStore store(f.storePath, f.key());
        db::Dataset query(&f.connection);
        review::ProposalQueue queue;
        queue.start({finding(a, review::Reason::FarFromTown)});
        queue.found({53.0, 14.0}, Source::GeocodedFull);
        // With the attribute table gone, writing throws DatabaseError. The queue stays on A, and
        // no provenance is recorded.
        testsupport::sqliteExec(f.dbPath, "drop table kntatrybuty");
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, queue.save(query, f.defN, f.defE, store));
        QVERIFY(!queue.finished());
        QCOMPARE(store.lookup(a.id).source, Source::Unknown);
    }

    // "Umieść…": the candidates listed, one chosen or a point picked, and
    // both rows stored with the origin "wskazane ręcznie".
    void placedByHand()
    {
        Fixture f;
        const review::Partner z = f.add(7, "ZERO");
        review::HandPlacement placing(z);
        // The query is the partner's full address.
        QCOMPARE(placing.query(), QStringLiteral("00-950, Zerowa 7, Warszawa"));
        QSignalSpy proposals(&placing, &review::HandPlacement::proposalChanged);
        placing.asking();
        QCOMPARE(placing.answer(), review::CandidateAnswer::Asking);
        const QList<review::Candidate> found{{{52.23, 21.01}, QStringLiteral("Zerowa, Warszawa")},
                                             {{52.24, 21.02}, QString()},
                                             {{50.06, 19.94}, QStringLiteral("Zerowa, Kraków")}};
        // List rows are numbered from 1. A candidate without a name shows "(bez nazwy)" and its
        // coordinates with six decimals. Getting answers does not by itself create a proposal.
        placing.answered(review::CandidateAnswer::Found, found);
        review::CandidateList *list = placing.candidates();
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->index(0).data().toString(), QStringLiteral("1. Zerowa, Warszawa"));
        QCOMPARE(list->index(1).data().toString(),
                 QStringLiteral("2. (bez nazwy) 52.240000, 21.020000"));
        QVERIFY(!placing.proposal());

        // choose takes a zero-based index: 2 is the last of three candidates, and 3 is refused.
        QVERIFY(placing.choose(2));
        QCOMPARE(placing.chosen(), 2);
        QVERIFY(!placing.choose(3));
        // A click on the map at a candidate's pin is that candidate.
        placing.pick({52.24, 21.02});
        QCOMPARE(placing.chosen(), 1);
        // A point matching no candidate clears the choice to -1 but still becomes the proposal
        // that save stores.
        placing.pick({52.2301, 21.0111});
        QCOMPARE(placing.chosen(), -1);
        QCOMPARE(proposals.size(), 3);

        review::ProvenanceStore store(f.storePath, f.key());
        db::Dataset query(&f.connection);
        bool recorded = false;
        QVERIFY(placing.save(query, f.defN, f.defE, store, &recorded));
        QVERIFY(recorded);
        QCOMPARE(f.rows(z), (QList<QStringList>{{"52.230100"}, {"21.011100"}}));
        const review::Provenance p = store.lookup(z.id);
        QCOMPARE(p.source, Source::HandPlaced);
        QCOMPARE(p.address, QStringLiteral("00-950, Zerowa 7, Warszawa"));
        // positionLine for a hand-placed origin names it and gives the date of storage, which here
        // is today.
        QCOMPARE(review::positionLine(review::effective(p, "52.230100", "21.011100")),
                 QStringLiteral("Położenie: wskazane ręcznie, ") +
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // Placed once more: still one row per definition.
        placing.pick({52.3, 21.1});
        QVERIFY(placing.save(query, f.defN, f.defE, store));
        QCOMPARE(f.rows(z), (QList<QStringList>{{"52.300000"}, {"21.100000"}}));

        // Asking again forgets the candidates and the proposal.
        placing.asking();
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(!placing.proposal());
        // After asking there is no proposal, so save stores nothing and returns false.
        QVERIFY(!placing.save(query, f.defN, f.defE, store));
        // A found answer without a place is no answer.
        placing.answered(review::CandidateAnswer::Found, {});
        QCOMPARE(placing.answer(), review::CandidateAnswer::Failed);
    }

    // The undo of a correction puts the earlier origin back, its date too,
    // or removes the record when there was none.
    void restoredOrigin()
    {
        Fixture f;
        review::ProvenanceStore store(f.storePath, f.key());
        // A fixed time is recorded instead of the current one, so the later comparison shows the
        // stored time itself was put back.
        const QDateTime then(QDate(2026, 11, 3), QTime(8, 30), Qt::UTC);
        QVERIFY(store.record("5", Source::GeocodedCity, "80-001, Gdańsk", "54.3", "18.6", then));
        const review::Provenance earlier = store.lookup("5");
        QVERIFY(store.record("5", Source::HandCorrection, "80-001, Gdańsk", "54.4", "18.7"));
        QVERIFY(store.restore("5", earlier));
        const review::Provenance back = store.lookup("5");
        QCOMPARE(back.source, Source::GeocodedCity);
        QCOMPARE(back.stored, then);
        QCOMPARE(back.latitude, QStringLiteral("54.3"));

        QVERIFY(store.record("6", Source::HandCorrection, "x", "1", "2"));
        // Restoring an empty Provenance removes the record: lookup then gives Unknown and all no
        // longer holds the id.
        QVERIFY(store.restore("6", review::Provenance{}));
        QCOMPARE(store.lookup("6").source, Source::Unknown);
        QVERIFY(!store.all().contains("6"));
    }
};

// A core application object without widgets is enough for the signals watched by QSignalSpy.
QTEST_GUILESS_MAIN(PlacingTest)
#include "test_placing.moc"
