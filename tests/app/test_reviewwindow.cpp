// The review list in the main window after a real plot run over a SQLite
// file: the strip's count, the list, "Zostaw", "Geokoduj ponownie" with its
// proposal on the map, "Umieść…" from the list of partners without a marker,
// and a correction by drag taken back.

#include "app/Startup.h"
#include "db/Connection.h"
#include "map/MapBridge.h"
#include "review/Provenance.h"
#include "settings/CredentialStore.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"
#include "windows/MapToolStrip.h"
#include "windows/PlacePanel.h"
#include "windows/ReviewWindow.h"
#include "windows/UnitM2.h"
#include "windows/Unitmap.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

// Test slots run in declaration order and share one main window, one SQLite file and one fake
// geocoder, so each slot starts from what the slots before it left: BETA already kept, GAMMA
// already saved, DELTA already placed.
class TestReviewWindow : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    // Fake geocoder that answers only the queries given to it by setFound or setAnswer and records
    // each request, so the tests can count how often an address was asked for.
    testsupport::GeocoderServer geocoder;
    // Path of the temporary SQLite database that the app opens and that the tests query directly
    // with sqliteRows.
    QString db;
    // Geocode cache file; the tests also open it through ProvenanceStore to read each partner's
    // recorded position source.
    QString cache;

    // Collects the text of column c from every row, top to bottom; each cell must have an item,
    // because a missing one would make item() return null.
    static QStringList column(QTableWidget *t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    }
    // Clears the selection and then selects every row whose code column matches, so a code that
    // appears on no row leaves nothing selected.
    static void selectCode(QTableWidget *t, const QString &code)
    {
        t->clearSelection();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == code)
                t->selectRow(r);
    }

  private slots:
    // Builds the data, the geocoder answers and a settings file, then shows the main window and
    // starts the run; the later slots check its results.
    void initTestCase()
    {
        // Messages go to the recording sink, so slots can assert that none were shown.
        ui::setSink(&sink);
        settings::setCredentialStore(nullptr);
        QVERIFY(geocoder.start());
        db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Zagubiony", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        // Found by no geocoder: left without a marker.
        testsupport::addPartner(db, 5, "DELTA", "Zgubiona", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 4, "GAMMA", "Gamma", "70-001", "Szczecin", "Wały", "3", 1, 0);
        // Partner 4 (GAMMA) gets stored coordinates in these two attributes, and later slots
        // compare the kntatrybuty rows against "52.52" and "13.405".
        const int n = testsupport::addDefinition(db, "KVX_N");
        const int e = testsupport::addDefinition(db, "KVX_E");
        testsupport::addAttribute(db, n, 4, "52.52"); // Berlin
        testsupport::addAttribute(db, e, 4, "13.405");
        // Only these three queries get answers. BETA's full address has none, so it is found only
        // by postal code and city, which is why it is later recorded as GeocodedCity. ZERO and
        // DELTA match nothing.
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        geocoder.setFound(QStringLiteral("70-001, Szczecin"), "53.4285", "14.5528");
        // The same file is set as GeocodeCacheFile below, so the app and the tests read one store.
        cache = testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite");
        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The settings point the app at the SQLite file, the fake geocoder and a tile URL on the
        // same server; the values are written with CRLF line ends.
        f.write(
            QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%1\r\n[Mapa]\r\n"
                           "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=5000\r\n"
                           "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\nGeocodeCacheFile=%4\r\n")
                .arg(db, geocoder.url(), geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                     cache)
                .toUtf8());
        f.close();
        createWindows(settingsPath);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The run's outcome is not awaited here: listAfterTheRun polls the strip button for up to
        // 20 s.
        Form1->AdvGlassButton1Click();
    }

    void cleanupTestCase()
    {
        // The window is closed before destroyWindows, and the sink is reset only after that, so
        // messages raised during teardown still have somewhere to go.
        Form1->close();
        destroyWindows();
        ui::setSink(nullptr);
    }

    void listAfterTheRun()
    {
        QToolButton *button = Form1->MapTools1->reviewButton();
        // The count is of partners, not rows: BETA has one row and GAMMA has two, which gives
        // three rows but "(2)".
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Do sprawdzenia (2)"), 20000);
        // Confirms that GAMMA's postal code and city were queried, as well as its full address.
        QVERIFY(geocoder.queries().contains("70-001, Szczecin"));
        button->click();
        ReviewDialog *dialog = Form1->Review1->dialog();
        QVERIFY(dialog && dialog->isVisible());
        QTableWidget *t = dialog->table();
        // Sorting by the reason column fixes the row order, since the reasons sort alphabetically:
        // "daleko…", "poza krajem", "przybliżone".
        t->sortItems(3);
        QCOMPARE(column(t, 0), (QStringList{"GAMMA", "GAMMA", "BETA"}));
        QCOMPARE(column(t, 3),
                 (QStringList{"daleko od miejscowości", "poza krajem", "przybliżone"}));
        // Column 2 holds the full address, and BETA's row is last after the sort.
        QCOMPARE(column(t, 2).last(), QStringLiteral("80-001, Leśna 2, Gdańsk"));
        // The two partners' pins are ringed on the map.
        QTRY_COMPARE(Form1->MapWindow()->evaluate("reviewRings.getLayers().length").toInt(), 2);

        // A double click shows the partner with its info window.
        emit t->cellDoubleClicked(2, 0);
        QTRY_VERIFY(Form1->MapWindow()->evaluate("infowindow.isOpen()").toBool());
    }

    // Reuses the dialog left open by listAfterTheRun.
    void keptLeavesTheList()
    {
        ReviewDialog *dialog = Form1->Review1->dialog();
        selectCode(dialog->table(), "BETA");
        // Keeping BETA removes its one row, and the strip count falls from 2 to 1 because only
        // GAMMA is left.
        dialog->findChild<QPushButton *>("ReviewKeep")->click();
        QCOMPARE(column(dialog->table(), 0), (QStringList{"GAMMA", "GAMMA"}));
        QCOMPARE(Form1->MapTools1->reviewButton()->text(), QStringLiteral("Do sprawdzenia (1)"));
        // Remembered: the next check leaves it out too.
        QVERIFY(Form1->Review1->check());
        QCOMPARE(column(dialog->table(), 0), (QStringList{"GAMMA", "GAMMA"}));
    }

    void regeocodeProposesAndStores()
    {
        // From now on GAMMA's full address is answered, near Szczecin instead of the Berlin
        // coordinates stored for it.
        geocoder.setFound(QStringLiteral("70-001, Wały 3, Szczecin"), "53.4301", "14.5602");
        webmap::WebMapPage *page = Form1->MapWindow();
        ReviewDialog *dialog = Form1->Review1->dialog();
        QGroupBox *panel = dialog->proposalBox();
        auto *save = dialog->findChild<QPushButton *>("ReviewProposalSave");
        auto *skip = dialog->findChild<QPushButton *>("ReviewProposalSkip");
        QVERIFY(!panel->isVisible());

        // "Pomiń": the stored position stays.
        const QString full = QStringLiteral("70-001, Wały 3, Szczecin");
        // Baseline request count: each "Geokoduj ponownie" click must add exactly one request for
        // the full address.
        const qsizetype asked = geocoder.requestsFor(full).size();
        selectCode(dialog->table(), "GAMMA");
        dialog->findChild<QPushButton *>("ReviewRegeocode")->click();
        QCOMPARE(geocoder.requestsFor(full).size(), asked + 1);
        QVERIFY(panel->isVisible());
        // 127 km is the distance from the stored 52.52, 13.405 to the proposed 53.4301, 14.5602;
        // GAMMA's two rows give a single proposal, hence "1 z 1".
        QCOMPARE(dialog->proposalLabel()->text(),
                 QStringLiteral("GAMMA: nowe położenie 127 km od obecnego (1 z 1)"));
        QVERIFY(save->isEnabled());
        // Old ring, new pin, the line between.
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 3);
        skip->click();
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 0);
        // After "Pomiń" the stored attributes still hold the original text and both GAMMA rows
        // stay.
        QCOMPARE(testsupport::sqliteRows(db, "select KnA_WartoscTxt from kntatrybuty where "
                                             "KnA_PodmiotId=4 order by KnA_DeAId"),
                 (QList<QStringList>{{"52.52"}, {"13.405"}}));
        QCOMPARE(dialog->table()->rowCount(), 2);

        // "Zapisz": stored with the source of the form that found it. The
        // geocoder is asked again, not the answer remembered from before.
        selectCode(dialog->table(), "GAMMA");
        dialog->findChild<QPushButton *>("ReviewRegeocode")->click();
        // The second click adds another request (asked + 2), which shows that the earlier answer
        // was not reused.
        QCOMPARE(geocoder.requestsFor(full).size(), asked + 2);
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 3);
        save->click();
        // Saved values are written with six decimals: 53.4301 becomes "53.430100".
        QCOMPARE(testsupport::sqliteRows(db, "select KnA_WartoscTxt from kntatrybuty where "
                                             "KnA_PodmiotId=4 order by KnA_DeAId"),
                 (QList<QStringList>{{"53.430100"}, {"14.560200"}}));
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 0);
        // Both of GAMMA's rows leave the list, so the rings and the strip count drop to zero as
        // well.
        QCOMPARE(dialog->table()->rowCount(), 0);
        QTRY_COMPARE(page->evaluate("reviewRings.getLayers().length").toInt(), 0);
        // GAMMA's pin stands at its new place.
        QCOMPARE(page->evaluate("markersArray.filter(function(r){return r.lat.toFixed(4)=="
                                "'53.4301'}).length")
                     .toInt(),
                 1);
        QCOMPARE(Form1->MapTools1->reviewButton()->text(), QStringLiteral("Do sprawdzenia (0)"));
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        // The database key's server is "sqlite:" plus the path, the same value written as
        // Edit7_Text in the settings.
        QCOMPARE(review::DatabaseKey::of(*Form1->ADConnection1).server, "sqlite:" + db);
        // GeocodedFull, because the proposal came from the full-address query.
        QCOMPARE(store.lookup("4").source, review::Source::GeocodedFull);
        QVERIFY(sink.messages.isEmpty());
    }

    // "Umieść…" in the list of the partners without a marker: five
    // candidates as numbered pins, one chosen, then a point clicked on the
    // map; "Zapisz" stores it and the partner gets its pin at once.
    void placedFromTheUnplacedList()
    {
        webmap::WebMapPage *page = Form1->MapWindow();
        // Builds a JSON array of five candidates. For i=2 it yields
        // {"lat":"52.22","lon":"21.02","display_name":"Zerowa 2, Warszawa, Polska"}, with a comma
        // before every entry except the first.
        QByteArray five = "[";
        for (int i = 1; i <= 5; ++i)
            five += QStringLiteral("%1{\"lat\":\"52.2%2\",\"lon\":\"21.0%2\","
                                   "\"display_name\":\"Zerowa %2, Warszawa, Polska\"}")
                        .arg(i > 1 ? "," : "")
                        .arg(i)
                        .toUtf8();
        five += "]";
        // Served with HTTP status 200 for DELTA's full address, which the place panel asks for.
        geocoder.setAnswer(QStringLiteral("00-950, Zerowa 1, Warszawa"), 200, five);
        // Baseline: saving the placement must add exactly one marker, and that marker must take
        // this index.
        const int markersBefore = page->evaluate("markersArray.length").toInt();

        UnplacedDialog *list = Form2->showUnplaced();
        QCOMPARE(list->list().size(), 1);
        QCOMPARE(list->list().first().code, QStringLiteral("DELTA"));
        list->table()->selectRow(0);
        list->findChild<QPushButton *>("UnplacedPlace")->click();
        PlacePanel *panel = Form1->Review1->placePanel();
        QVERIFY(panel && panel->isVisible());
        // The address field is prefilled with the query sent to the geocoder.
        QCOMPARE(panel->addressEdit()->text(), QStringLiteral("00-950, Zerowa 1, Warszawa"));
        QTRY_COMPARE(panel->candidateView()->model()->rowCount(), 5);
        // Candidate labels are numbered from 1, so row 1 reads "2. …".
        QCOMPARE(panel->candidateView()->model()->index(1, 0).data().toString(),
                 QStringLiteral("2. Zerowa 2, Warszawa, Polska"));
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 5);
        // "Zapisz" stays disabled until a candidate or a map point is chosen.
        QVERIFY(!panel->saveButton()->isEnabled());

        panel->candidateView()->setCurrentIndex(panel->candidateView()->model()->index(2, 0));
        QCOMPARE(panel->placement()->chosen(), 2);
        QVERIFY(panel->saveButton()->isEnabled());
        // The chosen candidate adds a sixth mark next to the five numbered pins.
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 6);
        // A click anywhere on the map proposes that point instead.
        page->run("onMapClick({latlng: L.latLng(52.2444, 21.0555)})");
        // A map click drops the candidate choice (chosen() becomes -1) and makes the clicked point
        // the proposal, with the mark count still at 6.
        QTRY_COMPARE(panel->placement()->chosen(), -1);
        QCOMPARE(panel->placement()->proposal()->latitude, 52.2444);
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 6);

        panel->saveButton()->click();
        // placePanel() returns null once the save has closed the panel.
        QTRY_VERIFY(!Form1->Review1->placePanel());
        QCOMPARE(testsupport::sqliteRows(db, "select KnA_WartoscTxt from kntatrybuty where "
                                             "KnA_PodmiotId=5 order by KnA_DeAId"),
                 (QList<QStringList>{{"52.244400"}, {"21.055500"}}));
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        // HandPlaced, recorded together with the address the placement was made for.
        QCOMPARE(store.lookup("5").source, review::Source::HandPlaced);
        QCOMPARE(store.lookup("5").address, QStringLiteral("00-950, Zerowa 1, Warszawa"));
        // Gone from the list, with its pin on the map and the marks cleared.
        QCOMPARE(list->list().size(), 0);
        QCOMPARE(list->table()->rowCount(), 0);
        // The run's own unplaced list is emptied as well, not only the dialog.
        QVERIFY(Form2->run()->unplaced().isEmpty());
        // Its pin is one of the run's, as the exports read them.
        const webmap::PlacedPins &pins = Form2->run()->placedPins();
        QVERIFY(pins.size() > 0);
        // The new pin is appended last, with id "5" and the clicked latitude.
        QCOMPARE(pins.id(pins.size() - 1), QStringLiteral("5"));
        QCOMPARE(pins.at(pins.size() - 1).lat, 52.2444);
        const QString csv = testsupport::tempDir() + QStringLiteral("/shown.csv");
        QVERIFY(Form1->MapTools1->exportShown(csv));
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The export writes the code and the name separated by ";".
        QVERIFY(QString::fromUtf8(written.readAll()).contains(QStringLiteral("DELTA;Zgubiona")));
        sink.messages.clear(); // the export's confirmation
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 0);
        QVERIFY(!page->evaluate("pickingPoint").toBool());
        QCOMPARE(page->evaluate("markersArray.length").toInt(), markersBefore + 1);
        const webmap::MapPartner *zero = Form1->MapTools1->directory().byId("5");
        // DELTA's marker index equals the old marker count, so the new marker went on the end of
        // markersArray.
        QVERIFY(zero && zero->markerIndex == markersBefore);
        QVERIFY(Form1->MapTools1->showPartnerCode("DELTA"));
        QTRY_VERIFY(page->evaluate("infowindow.isOpen()").toBool());
        const QString info = page->evaluate("infowindow.getContent()").toString();
        // The info window shows the hand-placed provenance text.
        QVERIFY2(info.contains(QStringLiteral("Położenie: wskazane ręcznie, ")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Zgubiona")), qPrintable(info));
        QVERIFY(sink.messages.isEmpty());
    }

    // "Anuluj" leaves the partner as it was and takes the marks away.
    void placingCancelled()
    {
        // Opens the place panel directly from a review::Partner built by hand with BETA's fields,
        // without going through the unplaced list.
        webmap::WebMapPage *page = Form1->MapWindow();
        review::Partner beta;
        beta.id = "3";
        beta.code = "BETA";
        beta.postal = "80-001";
        beta.street = "Leśna 2";
        beta.city = "Gdańsk";
        PlacePanel *panel = Form1->Review1->placeByHand(beta);
        QVERIFY(panel);
        // A map click alone creates a proposal and one mark.
        page->run("onMapClick({latlng: L.latLng(54.1, 18.1)})");
        QTRY_VERIFY(panel->placement()->proposal().has_value());
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 1);
        panel->findChild<QPushButton *>("PlaceCancel")->click();
        QTRY_VERIFY(!Form1->Review1->placePanel());
        QTRY_COMPARE(page->evaluate("placingMarks()").toInt(), 0);
        QVERIFY(!page->evaluate("pickingPoint").toBool());
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        // The provenance recorded by the run is left unchanged by the cancel.
        QCOMPARE(store.lookup("3").source, review::Source::GeocodedCity);
    }

    // A drag in the correction mode records a hand correction.
    void dragRecordsAHandCorrection()
    {
        MapToolStrip *strip = Form1->MapTools1;
        int index = -1;
        // Finds ALFA's marker index by its code; it stays -1 if ALFA is missing.
        for (const webmap::MapPartner &p : strip->directory().partners())
            if (p.code == QLatin1String("ALFA"))
                index = p.markerIndex;
        QVERIFY(index >= 0);
        // Every confirmation question is answered "yes", so no modal dialog blocks the test.
        strip->ask = [](const QString &) { return true; };
        // The run's record for ALFA, kept so it can be compared after "Cofnij".
        const review::Provenance earlier =
            review::ProvenanceStore(cache, review::DatabaseKey::of(*Form1->ADConnection1))
                .lookup("2");
        QCOMPARE(earlier.source, review::Source::GeocodedFull);
        strip->correctionButton()->setChecked(true);
        // Close enough that the pin stands alone, not in a cluster.
        const webmap::MapPartner *alfa = strip->directory().byMarker(index);
        QVERIFY(alfa);
        // Zooms to 18 on ALFA's position, formatted with six decimals; the marker's key in drawn
        // is "p" followed by its index.
        Form1->MapWindow()->evaluate(
            QStringLiteral("programMove(function(){map.setView([%1,%2],18,{animate:false});}),"
                           "drawn.has('p%3')")
                .arg(alfa->lat, 0, 'f', 6)
                .arg(alfa->lng, 0, 'f', 6)
                .arg(index));
        QTRY_VERIFY(
            Form1->MapWindow()->evaluate(QStringLiteral("drawn.has('p%1')").arg(index)).toBool());
        // Moves the marker to 52.3, 21.1 and fires dragend, as a user's drag would.
        Form1->MapWindow()->run(
            QStringLiteral("(function(){var m=drawn.get('p%1');m.setLatLng([52.3,21.1]);"
                           "m.fire('dragend',{target:m});})()")
                .arg(index));
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        QTRY_COMPARE(store.lookup("2").source, review::Source::HandCorrection);
        QCOMPARE(store.lookup("2").address, QStringLiteral("00-001, Polna 5, Warszawa"));
        // The latitude is stored with six decimals, "52.300000", and the address is kept from the
        // run.
        QCOMPARE(store.lookup("2").latitude, QStringLiteral("52.300000"));
        // "Cofnij" puts the run's record back, its date too.
        strip->undoButton()->click();
        QCOMPARE(store.lookup("2").source, earlier.source);
        QCOMPARE(store.lookup("2").stored, earlier.stored);
        QCOMPARE(store.lookup("2").latitude, earlier.latitude);
        // The correction mode is switched off again after the undo.
        strip->correctionButton()->setChecked(false);
    }
};

QTEST_MAIN(TestReviewWindow)
#include "test_reviewwindow.moc"
