// The review list in the main window after a real plot run over a SQLite
// file: the strip's count, the list, "Zostaw" and "Geokoduj ponownie" with
// the proposal answered by the test.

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
#include "windows/ReviewWindow.h"
#include "windows/Unitmap.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

class TestReviewWindow : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    testsupport::GeocoderServer geocoder;
    QString db;
    QString cache;
    QStringList questions;

    static QStringList column(QTableWidget *t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    }
    static void selectCode(QTableWidget *t, const QString &code)
    {
        t->clearSelection();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == code)
                t->selectRow(r);
    }

  private slots:
    void initTestCase()
    {
        ui::setSink(&sink);
        settings::setCredentialStore(nullptr);
        QVERIFY(geocoder.start());
        db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Zagubiony", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        testsupport::addPartner(db, 4, "GAMMA", "Gamma", "70-001", "Szczecin", "Wały", "3", 1, 0);
        const int n = testsupport::addDefinition(db, "KVX_N");
        const int e = testsupport::addDefinition(db, "KVX_E");
        testsupport::addAttribute(db, n, 4, "52.52"); // Berlin
        testsupport::addAttribute(db, e, 4, "13.405");
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        geocoder.setFound(QStringLiteral("70-001, Szczecin"), "53.4285", "14.5528");
        cache = testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite");
        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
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
        Form1->Review1->ask = [this](const QString &q) {
            questions.append(q);
            return true;
        };
        Form1->AdvGlassButton1Click();
    }

    void cleanupTestCase()
    {
        Form1->close();
        destroyWindows();
        ui::setSink(nullptr);
    }

    void listAfterTheRun()
    {
        QToolButton *button = Form1->MapTools1->reviewButton();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Do sprawdzenia (2)"), 20000);
        QVERIFY(geocoder.queries().contains("70-001, Szczecin"));
        button->click();
        ReviewDialog *dialog = Form1->Review1->dialog();
        QVERIFY(dialog && dialog->isVisible());
        QTableWidget *t = dialog->table();
        t->sortItems(3);
        QCOMPARE(column(t, 0), (QStringList{"GAMMA", "GAMMA", "BETA"}));
        QCOMPARE(column(t, 3),
                 (QStringList{"daleko od miejscowości", "poza krajem", "przybliżone"}));
        QCOMPARE(column(t, 2).last(), QStringLiteral("80-001, Leśna 2, Gdańsk"));
        // The two partners' pins are ringed on the map.
        QTRY_COMPARE(Form1->MapWindow()->evaluate("reviewRings.getLayers().length").toInt(), 2);

        // A double click shows the partner with its info window.
        emit t->cellDoubleClicked(2, 0);
        QTRY_VERIFY(Form1->MapWindow()->evaluate("infowindow.isOpen()").toBool());
    }

    void keptLeavesTheList()
    {
        ReviewDialog *dialog = Form1->Review1->dialog();
        selectCode(dialog->table(), "BETA");
        dialog->findChild<QPushButton *>("ReviewKeep")->click();
        QCOMPARE(column(dialog->table(), 0), (QStringList{"GAMMA", "GAMMA"}));
        QCOMPARE(Form1->MapTools1->reviewButton()->text(), QStringLiteral("Do sprawdzenia (1)"));
        // Remembered: the next check leaves it out too.
        QVERIFY(Form1->Review1->check());
        QCOMPARE(column(dialog->table(), 0), (QStringList{"GAMMA", "GAMMA"}));
    }

    void regeocodeProposesAndStores()
    {
        geocoder.setFound(QStringLiteral("70-001, Wały 3, Szczecin"), "53.4301", "14.5602");
        ReviewDialog *dialog = Form1->Review1->dialog();
        selectCode(dialog->table(), "GAMMA");
        dialog->findChild<QPushButton *>("ReviewRegeocode")->click();
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions.first().contains("Obecne położenie: 52.52, 13.405"));
        QVERIFY(questions.first().contains("Nowe położenie: 53.430100, 14.560200"));
        QVERIFY(questions.first().contains(" km od obecnego"));
        QCOMPARE(testsupport::sqliteRows(db, "select KnA_WartoscTxt from kntatrybuty where "
                                             "KnA_PodmiotId=4 order by KnA_DeAId"),
                 (QList<QStringList>{{"53.430100"}, {"14.560200"}}));
        QCOMPARE(dialog->table()->rowCount(), 0);
        QTRY_COMPARE(Form1->MapWindow()->evaluate("reviewRings.getLayers().length").toInt(), 0);
        // GAMMA's pin stands at its new place.
        QCOMPARE(Form1->MapWindow()
                     ->evaluate("markersArray.filter(function(r){return r.lat.toFixed(4)=="
                                "'53.4301'}).length")
                     .toInt(),
                 1);
        QCOMPARE(Form1->MapTools1->reviewButton()->text(), QStringLiteral("Do sprawdzenia (0)"));
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        QCOMPARE(review::DatabaseKey::of(*Form1->ADConnection1).server, "sqlite:" + db);
        QCOMPARE(store.lookup("4").source, review::Source::GeocodedFull);
        QVERIFY(sink.messages.isEmpty());
    }

    // A drag in the correction mode records a hand correction.
    void dragRecordsAHandCorrection()
    {
        MapToolStrip *strip = Form1->MapTools1;
        int index = -1;
        for (const webmap::MapPartner &p : strip->directory().partners())
            if (p.code == QLatin1String("ALFA"))
                index = p.markerIndex;
        QVERIFY(index >= 0);
        strip->ask = [](const QString &) { return true; };
        strip->correctionButton()->setChecked(true);
        // Close enough that the pin stands alone, not in a cluster.
        const webmap::MapPartner *alfa = strip->directory().byMarker(index);
        QVERIFY(alfa);
        Form1->MapWindow()->evaluate(
            QStringLiteral("programMove(function(){map.setView([%1,%2],18,{animate:false});}),"
                           "drawn.has('p%3')")
                .arg(alfa->lat, 0, 'f', 6)
                .arg(alfa->lng, 0, 'f', 6)
                .arg(index));
        QTRY_VERIFY(
            Form1->MapWindow()->evaluate(QStringLiteral("drawn.has('p%1')").arg(index)).toBool());
        Form1->MapWindow()->run(
            QStringLiteral("(function(){var m=drawn.get('p%1');m.setLatLng([52.3,21.1]);"
                           "m.fire('dragend',{target:m});})()")
                .arg(index));
        review::ProvenanceStore store(cache, review::DatabaseKey::of(*Form1->ADConnection1));
        QTRY_COMPARE(store.lookup("2").source, review::Source::HandCorrection);
        QCOMPARE(store.lookup("2").address, QStringLiteral("00-001, Polna 5, Warszawa"));
        QCOMPARE(store.lookup("2").latitude, QStringLiteral("52.300000"));
        strip->correctionButton()->setChecked(false);
    }
};

QTEST_MAIN(TestReviewWindow)
#include "test_reviewwindow.moc"
