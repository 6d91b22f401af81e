// The origin of stored positions and the list of doubtful ones, on a company
// database and a provenance file built by the test.

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "review/AddressNorm.h"
#include "review/Provenance.h"
#include "review/ReviewScan.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

namespace
{

using review::Reason;
using review::Source;

// Each test builds its own Fixture: a fresh schema file, a path for the provenance store in the
// temp directory, and the ids of two attribute definitions that `add` uses to attach a partner's
// two position values.
struct Fixture {
    QString dbPath;
    QString storePath;
    int defN = 0;
    int defE = 0;
    db::Connection connection;
    // Filled by `add` and read by the `rec` helper in `eachReasonOnce`; adding a code a second
    // time would overwrite its id.
    QHash<QString, QString> ids; // code -> id

    Fixture()
    {
        dbPath = testsupport::createSchemaFile();
        storePath = testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite");
        // The definitions must exist before `add` runs, because `add` attaches attributes under
        // `defN` and `defE`.
        defN = testsupport::addDefinition(dbPath, QStringLiteral("KVX_N"));
        defE = testsupport::addDefinition(dbPath, QStringLiteral("KVX_E"));
        // The connection only gets its parameters here, after the schema file exists.
        connection.setParams(testsupport::sqliteParams(dbPath));
    }

    // Inserts one partner with the next free id and, only when `n` is given, its two position
    // attributes, so a call without a position leaves the partner unplaced; it returns the id as
    // text.
    QString add(const QString &code, const QString &postal, const QString &city,
                const QString &street, const QString &number, const QString &n = QString(),
                const QString &e = QString())
    {
        // The static counter is shared by every Fixture in the process, so ids keep rising from
        // test to test (10, 11, 12, …) even though each Fixture has a new database.
        static int next = 10;
        const int id = next++;
        testsupport::addPartner(dbPath, id, code, QStringLiteral("Firma ") + code, postal, city,
                                street, number, 1, 0);
        if (!n.isEmpty()) {
            testsupport::addAttribute(dbPath, defN, id, n);
            testsupport::addAttribute(dbPath, defE, id, e);
        }
        ids.insert(code, QString::number(id));
        return QString::number(id);
    }

    // The key ties the provenance store to this connection's database;
    // `keptUntilTheAddressChanges` shows that a store opened with another key sees none of these
    // records.
    review::DatabaseKey key() const { return review::DatabaseKey::of(connection); }
};

// Noon UTC on day `d` of one fixed month; `eachReasonOnce` uses it as the recording time, and it
// comes back as a finding's "since" date.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 11, d), QTime(12, 0), Qt::UTC);
}

// code -> the reasons listed for it, in the check's order.
QHash<QString, QList<Reason>> byCode(const QList<review::Finding> &findings)
{
    // Reasons are appended in the order the findings arrive, so each expected list also checks the
    // order in which `scan` reports a partner's reasons.
    QHash<QString, QList<Reason>> out;
    for (const review::Finding &f : findings)
        out[f.partner.code].append(f.reason);
    return out;
}

} // namespace

class ReviewTest : public QObject
{
    Q_OBJECT
  private slots:
    void normalisation_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("changed");
        // Rows marked false differ only in ways the normalisation removes; rows marked true differ
        // in postal code, town, street, street kind, house number or letter, or flat.
        QTest::newRow("same") << "00-001, Polna 5, Warszawa"
                              << "00-001, Polna 5, Warszawa" << false;
        QTest::newRow("letter case") << "00-001, POLNA 5, warszawa"
                                     << "00-001, Polna 5, Warszawa" << false;
        QTest::newRow("blanks") << "00-001,  Polna   5 ,Warszawa "
                                << "00-001, Polna 5, Warszawa" << false;
        QTest::newRow("marks") << "80-001, Lesna 2, Gdansk"
                               << "80-001, Leśna 2, Gdańsk" << false;
        QTest::newRow("ł and Ł") << "90-001, Łódzka 1, Lodz"
                                 << "90-001, lodzka 1, Łódź" << false;
        QTest::newRow("ul.") << "00-001, ul. Polna 5, Warszawa"
                             << "00-001, Polna 5, Warszawa" << false;
        QTest::newRow("ul without dot or blank") << "00-001, ul.Polna 5, Warszawa"
                                                 << "00-001, UL Polna 5, Warszawa" << false;
        QTest::newRow("ulica") << "00-001, ulica Polna 5, Warszawa"
                               << "00-001, ul. Polna 5, Warszawa" << false;
        QTest::newRow("al. and aleja") << "00-001, al. Jerozolimskie 2, Warszawa"
                                       << "00-001, Aleje Jerozolimskie 2, Warszawa" << false;
        QTest::newRow("pl. and plac") << "50-001, pl. Solny 1, Wrocław"
                                      << "50-001, Plac Solny 1, Wroclaw" << false;
        QTest::newRow("os. and osiedle") << "31-001, os. Centrum 4, Kraków"
                                         << "31-001, Osiedle Centrum 4, Kraków" << false;
        QTest::newRow("postal code without dash") << "00001, Polna 5, Warszawa"
                                                  << "00-001, Polna 5, Warszawa" << false;
        QTest::newRow("house letter apart") << "00-001, Polna 5a, Warszawa"
                                            << "00-001, Polna 5 A, Warszawa" << false;
        QTest::newRow("house number") << "00-001, Polna 5, Warszawa"
                                      << "00-001, Polna 7, Warszawa" << true;
        QTest::newRow("street") << "00-001, Polna 5, Warszawa"
                                << "00-001, Leśna 5, Warszawa" << true;
        QTest::newRow("town") << "00-001, Polna 5, Warszawa"
                              << "00-001, Polna 5, Radom" << true;
        QTest::newRow("postal code") << "00-001, Polna 5, Warszawa"
                                     << "00-002, Polna 5, Warszawa" << true;
        QTest::newRow("street kind") << "50-001, pl. Solny 1, Wrocław"
                                     << "50-001, ul. Solna 1, Wrocław" << true;
        QTest::newRow("aleja against street") << "00-001, al. Polna 5, Warszawa"
                                              << "00-001, ul. Polna 5, Warszawa" << true;
        QTest::newRow("house letter") << "00-001, Polna 5a, Warszawa"
                                      << "00-001, Polna 5b, Warszawa" << true;
        QTest::newRow("flat added") << "00-001, Polna 5, Warszawa"
                                    << "00-001, Polna 5/12, Warszawa" << true;
    }
    void normalisation()
    {
        QFETCH(QString, then);
        QFETCH(QString, now);
        QFETCH(bool, changed);
        // `sameAddress` is true when the two texts match after normalisation, so it is negated to
        // compare with `changed`.
        QCOMPARE(!review::sameAddress(then, now), changed);
    }

    // Each reason once, a partner for every source.
    void eachReasonOnce()
    {
        Fixture f;
        // Geocoded, full address, all well.
        f.add("FULL", "00-001", "Warszawa", "Polna", "5", "52.2296756", "21.0122287");
        // Geocoded without the street: approximate.
        f.add("CITY", "80-001", "Gdańsk", "Leśna", "2", "54.35205", "18.64637");
        // Postal code only, recorded for an address since changed.
        f.add("POST", "31-154", "Kraków", "Pawia", "9", "50.0614", "19.9366");
        // Looked up; the address since changed in letter case and "ul." only.
        f.add("LOOK", "60-001", "Poznań", "ul. Święty Marcin", "10", "52.4064", "16.9252");
        // The REGON import put it 300 km from its town.
        f.add("REGN", "15-001", "Białystok", "Lipowa", "1", "50.0647", "19.9450");
        // Corrected by hand, outside the country with a Polish postal code.
        f.add("HAND", "70-001", "Szczecin", "Wały Chrobrego", "3", "52.5200", "13.4050");
        // Placed by hand, all well.
        f.add("PLCD", "20-001", "Lublin", "Krakowskie Przedmieście", "4", "51.2480", "22.5680");
        // Three partners with three addresses within 10 m: a fallback centre.
        f.add("SHA1", "40-001", "Katowice", "Mariacka", "1", "50.2584", "19.0275");
        // SHA1–SHA3 have three different addresses but lie within a few metres of each other, so
        // each one is reported as sharing a point.
        f.add("SHA2", "40-002", "Katowice", "Stawowa", "2", "50.25843", "19.02752");
        f.add("SHA3", "40-003", "Katowice", "Dworcowa", "3", "50.25841", "19.02748");
        // Two of one address on one point besides: not a shared point.
        f.add("TWO1", "35-001", "Rzeszów", "Rynek", "1", "50.0375", "22.0047");
        // Differs from TWO1 only by "ul.", which the normalisation ignores, so the two count as
        // one address and their common point is not a shared one.
        f.add("TWO2", "35-001", "Rzeszów", "ul. Rynek", "1", "50.0375", "22.0047");
        // Stored by another program: origin unknown, nothing doubtful.
        f.add("UNKN", "10-001", "Olsztyn", "Prosta", "1", "53.7784", "20.4801");
        // A position recorded, then moved by another program: unknown again.
        f.add("MOVD", "10-002", "Olsztyn", "Prosta", "2", "53.7790", "20.4810");
        // Without a position: passed over.
        f.add("NONE", "10-003", "Olsztyn", "Prosta", "3");

        // The store is opened for this database's key, and it must be open before anything is
        // recorded.
        review::ProvenanceStore store(f.storePath, f.key());
        QVERIFY(store.isOpen());
        // On failure, QVERIFY inside the lambda returns from the lambda; the failure is still
        // recorded for the test.
        const auto rec = [&](const QString &code, Source s, const QString &address,
                             const QString &n, const QString &e, int d) {
            QVERIFY(store.record(f.ids.value(code), s, address, n, e, day(d)));
        };
        rec("FULL", Source::GeocodedFull, "00-001, Polna 5, Warszawa", "52.2296756", "21.0122287",
            1);
        rec("CITY", Source::GeocodedCity, "80-001, Leśna 2, Gdańsk", "54.35205", "18.64637", 2);
        // Recorded as house 7 while the database now says 9, so POST is listed as AddressChanged
        // as well as Approximate.
        rec("POST", Source::GeocodedPostal, "31-154, Pawia 7, Kraków", "50.0614", "19.9366", 3);
        // Upper case, no diacritics and no "ul.": after normalisation this equals the current
        // address, so LOOK is not listed.
        rec("LOOK", Source::Lookup, "60-001, SWIETY MARCIN 10, Poznan", "52.4064", "16.9252", 4);
        rec("REGN", Source::Regon, "15-001, Lipowa 1, Białystok", "50.0647", "19.9450", 5);
        // The recorded position is written as "52.52"/"13.405" and the stored one as
        // "52.5200"/"13.4050"; the test still expects HAND's reasons, so both forms must count as
        // the same position.
        rec("HAND", Source::HandCorrection, "70-001, Wały Chrobrego 3, Szczecin", "52.52", "13.405",
            6);
        rec("PLCD", Source::HandPlaced, "20-001, Krakowskie Przedmieście 4, Lublin", "51.2480",
            "22.5680", 7);
        // Recorded at a point other than the one now stored, so MOVD's origin counts as unknown
        // and it is not listed.
        rec("MOVD", Source::GeocodedFull, "10-002, Stara 9, Olsztyn", "53.0", "20.0", 8);

        // The towns as the geocoder puts them (postal code and town).
        int asked = 0;
        // Only Białystok and Szczecin have a known town position, so only REGN and HAND can be far
        // from their town. Fourteen partners have a position, and TWO1 and TWO2 share a postal
        // code and town, so `asked` is expected to be 13.
        const review::TownLocator towns =
            [&](const QString &postal, const QString &city) -> std::optional<review::LatLon> {
            ++asked;
            if (city == QStringLiteral("Białystok"))
                return review::LatLon{53.1325, 23.1688};
            if (city == QLatin1String("Szczecin"))
                return review::LatLon{53.4285, 14.5528};
            // The locator answers by town alone; the postal code is not used.
            Q_UNUSED(postal);
            return std::nullopt;
        };
        const QList<review::Finding> findings = review::scan(f.connection, store, towns);
        const auto got = byCode(findings);
        // Partners with no reason (FULL, LOOK, PLCD, TWO1, TWO2, UNKN, MOVD, NONE) have no key
        // here, so the comparison also checks that they were not listed.
        QHash<QString, QList<Reason>> expected{
            {"CITY", {Reason::Approximate}},
            {"POST", {Reason::AddressChanged, Reason::Approximate}},
            {"REGN", {Reason::FarFromTown}},
            // Szczecin is 80 km from Berlin.
            {"HAND", {Reason::FarFromTown, Reason::OutsideCountry}},
            {"SHA1", {Reason::SharedPoint}},
            {"SHA2", {Reason::SharedPoint}},
            {"SHA3", {Reason::SharedPoint}},
        };
        // QHash equality ignores key order, so only each code's reason list is compared in order.
        QCOMPARE(got, expected);
        // There are nine findings (CITY 1, POST 2, REGN 1, HAND 2, SHA1–SHA3 one each) from seven
        // distinct partners.
        QCOMPARE(review::partnerCount(findings), 7);
        // Each postal code and town asked once: the two in Rzeszów share one
        // question; the partner without a position asks none.
        QCOMPARE(asked, 13);
        // "Od" is the day the position was stored.
        for (const review::Finding &fi : findings)
            if (fi.partner.code == QLatin1String("POST"))
                QCOMPARE(fi.since, QDate(2026, 11, 3));
        // The CSV rows, one per partner and reason.
        const QList<QStringList> rows = review::csvRows(findings);
        // The first row is the Polish header: code, name, address, reason, since.
        QCOMPARE(rows.first(), (QStringList{"Kod", "Nazwa", "Adres", "Powód", "Od"}));
        // One header row plus one row for each of the nine findings.
        QCOMPARE(rows.size(), 1 + 9);
        // The address column shows the partner's current address (Pawia 9), not the recorded one,
        // and "Od" is the day POST's position was recorded.
        QVERIFY(rows.contains(QStringList{"POST", "Firma POST", "31-154, Pawia 9, Kraków",
                                          "adres zmieniony", "2026-11-03"}));
        // SHA1 has no provenance record, so its "Od" column is empty.
        QVERIFY(rows.contains(QStringList{"SHA1", "Firma SHA1", "40-001, Mariacka 1, Katowice",
                                          "wspólny punkt", ""}));
    }

    void positionLines_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("line");
        QTest::newRow("full") << int(Source::GeocodedFull) << "Położenie: adres pełny, 2026-12-13";
        QTest::newRow("city") << int(Source::GeocodedCity) << "Położenie: bez ulicy, 2026-12-13";
        QTest::newRow("postal") << int(Source::GeocodedPostal)
                                << "Położenie: kod pocztowy, 2026-12-13";
        QTest::newRow("lookup") << int(Source::Lookup) << "Położenie: z wyszukiwarki, 2026-12-13";
        QTest::newRow("regon") << int(Source::Regon) << "Położenie: z REGON, 2026-12-13";
        QTest::newRow("correction")
            << int(Source::HandCorrection) << "Położenie: poprawione ręcznie, 2026-12-13";
        QTest::newRow("placed") << int(Source::HandPlaced)
                                << "Położenie: wskazane ręcznie, 2026-12-13";
        // An unknown source has no recording date, so its line has no date part.
        QTest::newRow("unknown") << int(Source::Unknown) << "Położenie: pochodzenie nieznane";
    }
    void positionLines()
    {
        QFETCH(int, source);
        QFETCH(QString, line);
        review::Provenance p;
        // The data column holds the source as an int, so it is cast back to `Source` here.
        p.source = Source(source);
        p.stored = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
        QCOMPARE(review::positionLine(p), line);
        // The word kept in the file reads back as the same source.
        QCOMPARE(review::sourceFromCode(review::sourceCode(Source(source))), Source(source));
    }

    // The origin line said anew in an info window: only the program's own
    // line, the last, is replaced, whatever the partner's texts hold.
    void positionLineReplaced_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last line") << "Kontrahent:<BR>Alfa<BR>Położenie: adres pełny, 2026-12-01"
                                   << "Kontrahent:<BR>Alfa<BR>Położenie: wskazane &lt;ręcznie&gt;";
        QTest::newRow("a note after it")
            << "Kontrahent:<BR>Alfa<BR>Położenie: bez ulicy, 2026-12-01<BR>Położenie przybliżone"
            << "Kontrahent:<BR>Alfa<BR>Położenie: wskazane &lt;ręcznie&gt;<BR>Położenie "
               "przybliżone";
        QTest::newRow("the words in the partner's street")
            << "Kontrahent:<BR>Alfa<BR>00-001 Położenie: 5<BR>Położenie: adres pełny, 2026-12-01"
            << "Kontrahent:<BR>Alfa<BR>00-001 Położenie: 5<BR>Położenie: wskazane "
               "&lt;ręcznie&gt;";
        QTest::newRow("the words as the partner's acronym")
            << "Kontrahent:<BR>Położenie: 5<BR>Warszawa<BR>Położenie: adres pełny, 2026-12-01"
            << "Kontrahent:<BR>Położenie: 5<BR>Warszawa<BR>Położenie: wskazane &lt;ręcznie&gt;";
        // Without an origin line, the text comes back unchanged; no line is appended.
        QTest::newRow("no line") << "Kontrahent:<BR>Alfa"
                                 << "Kontrahent:<BR>Alfa";
    }
    void positionLineReplaced()
    {
        QFETCH(QString, info);
        QFETCH(QString, expected);
        // The expected texts show `<` and `>` escaped, so `withPositionLine` HTML-escapes the new
        // line. Only the last `<BR>`-separated line that starts with "Położenie: " is replaced; a
        // line that only contains those words, or an earlier one, stays.
        QCOMPARE(review::withPositionLine(info, QStringLiteral("Położenie: wskazane <ręcznie>")),
                 expected);
    }

    // "Zostaw" holds until the address changes again.
    void keptUntilTheAddressChanges()
    {
        Fixture f;
        const QString id = f.add("CITY", "80-001", "Gdańsk", "Leśna", "2", "54.35205", "18.64637");
        review::ProvenanceStore store(f.storePath, f.key());
        // The return value is not checked here; the scan below depends on the record existing.
        store.record(id, Source::GeocodedCity, "80-001, Leśna 2, Gdańsk", "54.35205", "18.64637");
        // With no town locator the only finding is CITY's Approximate.
        QCOMPARE(review::scan(f.connection, store, {}).size(), 1);
        // Keeping is tied to this address text; while the partner's address normalises to the same
        // text, CITY stays off the list.
        QVERIFY(store.keep(id, "80-001, Leśna 2, Gdańsk"));
        QCOMPARE(review::scan(f.connection, store, {}).size(), 0);
        // The same address written otherwise is no change.
        testsupport::sqliteExec(
            f.dbPath, "update kontrahenci set knt_ulica = 'ul. LESNA' where knt_kntid = ?",
            {id.toInt()});
        QCOMPARE(review::scan(f.connection, store, {}).size(), 0);
        // Another address: listed again, for both reasons.
        testsupport::sqliteExec(f.dbPath,
                                "update kontrahenci set knt_ulica = 'Polna' where knt_kntid = ?",
                                {id.toInt()});
        const auto got = byCode(review::scan(f.connection, store, {}));
        QCOMPARE(got.value("CITY"), (QList<Reason>{Reason::AddressChanged, Reason::Approximate}));
        // The store belongs to one database: another one's partners are apart.
        review::ProvenanceStore other(f.storePath, {QStringLiteral("sqlite:/elsewhere"), "x"});
        QVERIFY(other.all().isEmpty());
        QVERIFY(other.kept().isEmpty());
    }

    // The hook of every place that stores: the partner's address as the
    // plot run forms it goes with the position.
    void recordStoredTakesTheAddress()
    {
        Fixture f;
        const QString id = f.add("LOOK", "60-001", "Poznań", "Święty Marcin", "10");
        review::ProvenanceStore::setDefaultPath(f.storePath);
        db::Dataset q(&f.connection);
        // The position is stored first, and `recordStored` then reads the partner's address
        // through the same dataset.
        db::storeCoordinates(q, QString::number(f.defN), QString::number(f.defE), id, "52.4",
                             "16.9");
        review::recordStored(q, id, Source::Lookup, "52.4", "16.9");
        review::ProvenanceStore store(f.storePath, f.key());
        const review::Provenance p = store.lookup(id);
        QCOMPARE(p.source, Source::Lookup);
        // The address is formed as "postal code, street number, town".
        QCOMPARE(p.address, QStringLiteral("60-001, Święty Marcin 10, Poznań"));
        QCOMPARE(p.latitude, QStringLiteral("52.4"));
        QVERIFY(p.stored.isValid());
        // A lookup position on an unchanged address raises no reason, so the scan is empty.
        QCOMPARE(review::scan(f.connection, store, {}).size(), 0);
        review::ProvenanceStore::setDefaultPath(QString());
    }
};

QTEST_GUILESS_MAIN(ReviewTest)
#include "test_review.moc"
