// The plot run and the origins of positions: what it finds is recorded, a
// geocoded position whose partner has moved is geocoded afresh, one placed by
// hand is left and listed.

#include "map/PlacedPins.h"
#include "review/Provenance.h"
#include "review/ReviewScan.h"
#include "tests/plot/PlotWorld.h"

#include <QtTest>

using namespace plotworld;

class PlotRunReviewTest : public QObject
{
    Q_OBJECT
  private:
    static QStringList infos(World &w)
    {
        QCoreApplication::processEvents();
        return w.page->evaluate(QStringLiteral("markersArray.map(function(r){return r.info})"))
            .toStringList();
    }
    static void moveTo(World &w, const QString &code, const QString &street)
    {
        standin::DirectDb db(w.dbPath);
        db.exec(QStringLiteral("update kontrahenci set Knt_Ulica = ? where Knt_Kod = ?"),
                {street, code});
    }
    static QHash<QString, QList<review::Reason>> listed(World &w, review::ProvenanceStore &store)
    {
        QHash<QString, QList<review::Reason>> out;
        for (const review::Finding &f : review::scan(*w.host->session.ADConnection1(), store, {}))
            out[f.partner.code].append(f.reason);
        return out;
    }

  private slots:
    void changedAddressGeocodedAfreshHandCorrectedListed()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001"),
                 partner("H1", "Leśna", "Gdańsk", "80-001")},
                {}, true);
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2296756",
                            "21.0122287");
        // H1 was placed by a hand correction before.
        w.store("H1", "54.35", "18.64");
        const review::DatabaseKey key = review::DatabaseKey::of(*w.host->session.ADConnection1());
        const QString cache = w.settings.geocodeCacheFile;
        {
            review::ProvenanceStore store(cache, key);
            QVERIFY(store.record(w.id("H1"), review::Source::HandCorrection,
                                 "80-001, Leśna 1, Gdańsk", "54.35", "18.64"));
        }

        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->newCount(), 1);
        review::ProvenanceStore store(cache, key);
        const review::Provenance a = store.lookup(w.id("A1"));
        QCOMPARE(a.source, review::Source::GeocodedFull);
        QCOMPARE(a.address, QStringLiteral("00-001, Polna 1, Warszawa"));
        QCOMPARE(a.latitude, QStringLiteral("52.2296756"));
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY(infos(w).filter("(A1)").value(0).endsWith("<BR>Położenie: adres pełny, " + today));
        QVERIFY(listed(w, store).isEmpty());

        // Both move; the same address written otherwise is no move.
        moveTo(w, "A1", "Długa");
        moveTo(w, "H1", "Krótka");
        w.geocoder.setFound(QStringLiteral("00-001, Długa 1, Warszawa"), "52.25", "21.05");
        w.geocoder.clearQueries();
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.geocoder.queries(), QStringList{"00-001, Długa 1, Warszawa"});
        QVERIFY(w.form->logLines().contains("NOWY(A1): \"00-001, Długa 1, Warszawa\""));
        QVERIFY(w.form->logLines().contains("AKTUALNY(H1): \"80-001, Krótka 1, Gdańsk\""));
        const QString aId = w.id("A1"), hId = w.id("H1");
        QVERIFY(w.storedRows().contains("KVX_N:" + aId + "=52.25"));
        QVERIFY(w.storedRows().contains("KVX_N:" + hId + "=54.35"));
        QCOMPARE(store.lookup(aId).address, QStringLiteral("00-001, Długa 1, Warszawa"));
        QVERIFY(infos(w).filter("(H1)").value(0).endsWith("<BR>Położenie: poprawione ręcznie, " +
                                                          today));
        QCOMPARE(listed(w, store),
                 (QHash<QString, QList<review::Reason>>{{"H1", {review::Reason::AddressChanged}}}));

        // RegeocodeChanged=0: a moved geocoded partner is listed, not asked.
        moveTo(w, "A1", "Szeroka");
        w.form->run()->setRegeocodeChanged(false);
        w.geocoder.clearQueries();
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QVERIFY(w.geocoder.queries().isEmpty());
        QVERIFY(w.storedRows().contains("KVX_N:" + aId + "=52.25"));
        QCOMPARE(listed(w, store).value("A1"),
                 QList<review::Reason>{review::Reason::AddressChanged});

        // A new address that is not found keeps the old pin.
        w.form->run()->setRegeocodeChanged(true);
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.geocoder.queries().size(), 3);
        QCOMPARE(w.form->notFoundCount(), 1);
        QVERIFY(w.storedRows().contains("KVX_N:" + aId + "=52.25"));
        QVERIFY(!infos(w).filter("(A1)").isEmpty());
        QVERIFY(w.form->run()->unplaced().isEmpty());
        // ... and the exports write it, as the page shows it.
        const webmap::PlacedPins &pins = w.form->run()->placedPins();
        QStringList exported;
        for (qsizetype i = 0; i < pins.size(); ++i)
            exported << pins.id(i);
        QVERIFY2(exported.contains(aId), qPrintable(exported.join(' ')));
        QCOMPARE(exported.size(), infos(w).size());

        // Placed by hand: a partner the run gave no pin (here one it never
        // read, as after a stopped run) gets one; a partner with a pin keeps
        // its own.
        webmap::PlacedPin placed;
        placed.id = QStringLiteral("987654");
        placed.code = QStringLiteral("NOWY");
        placed.lat = 50.1;
        placed.lng = 19.9;
        w.form->run()->placedByHand(placed);
        placed.id = aId;
        w.form->run()->placedByHand(placed);
        QCOMPARE(pins.size(), exported.size() + 1);
        QCOMPARE(pins.id(pins.size() - 1), QStringLiteral("987654"));
    }
};

QTEST_MAIN(PlotRunReviewTest)
#include "test_plotrun_review.moc"
