// The map tool strip in the main window after a real plot run over a SQLite
// file: the legend's counts, finding a partner, and correcting a position
// by dragging its pin on the real page (the drop comes over the page
// channel), with the question answered by the test, and its undo.

#include "settings/CredentialStore.h"
#include "windows/MapToolStrip.h"
#include "app/Startup.h"
#include "windows/Unitmap.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestMapToolStrip : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    testsupport::GeocoderServer geocoder;
    QString db;
    QStringList questions;
    bool answer = true;

    static QVariant js(const QString &expression)
    {
        return Form1->MapWindow()->evaluate(expression);
    }
    QList<QStringList> alfaRows() const
    {
        return testsupport::sqliteRows(
            db, "select KnA_KnAId, KnA_DeAId, KnA_WartoscTxt from kntatrybuty "
                "where KnA_PodmiotId=2 order by KnA_KnAId");
    }
    // Drags ALFA's pin (the second marker, after the office) and lets it go;
    // as a user's drop, nothing waits for it.
    static void dropAlfaAt(double lat, double lng)
    {
        Form1->MapWindow()->run(
            QStringLiteral("(function(){var m=drawn.get('p1');m.setLatLng([%1,%2]);"
                           "m.fire('dragend',{target:m});})()")
                .arg(lat, 0, 'f', 6)
                .arg(lng, 0, 'f', 6));
    }
    static QString alfaOnPage()
    {
        return js(QStringLiteral("markerPosition(1)[1].toFixed(4)+','+markerPosition(1)[2]."
                                 "toFixed(4)"))
            .toString();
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
        testsupport::addPartner(db, 2, "ALFA", "Alfa <b>Łódź</b>", "00-001", "Warszawa", "Polna",
                                "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        testsupport::addPartner(db, 4, "ZERO", "Zagubiony", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Leśna 2, Gdańsk"), "54.35205", "18.64637");
        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%1\r\n[Mapa]\r\n"
                           "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=5000\r\n"
                           "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\nGeocodeCacheFile=%4\r\n")
                .arg(db, geocoder.url(), geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                     testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite"))
                .toUtf8());
        f.close();
        createWindows(settingsPath);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form1->MapTools1->ask = [this](const QString &q) {
            questions.append(q);
            return answer;
        };
        Form1->AdvGlassButton1Click();
        sink.clear();
    }

    void cleanupTestCase()
    {
        Form1->close();
        destroyWindows();
        ui::setSink(nullptr);
    }

    void legendCountsThePlacedPartners()
    {
        QCOMPARE(Form1->MapTools1->counts(), (webmap::KindCounts{1, 1, 0}));
        auto *red = Form1->GroupBox6->findChild<QLabel *>(QStringLiteral("LegendLabel7"));
        QVERIFY(red);
        QCOMPARE(red->text(), QStringLiteral("Odbiorca (1)"));
        Form1->MapTools1->kindButton(0)->click();
        QCOMPARE(js("drawn.has('p1')").toBool(), false);
        Form1->MapTools1->kindButton(0)->click();
        QCOMPARE(js("drawn.has('p1')").toBool(), true);
    }

    void findOnTheMap_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("name, lower case, Polish") << "alfa <b>ł"
                                                  << "";
        QTest::newRow("code") << "alfa"
                              << "";
        QTest::newRow("not placed") << "zero"
                                    << "Kontrahent ZERO nie jest naniesiony na mapę (brak "
                                       "współrzędnych).";
        QTest::newRow("no partner") << "gamma"
                                    << "Nie znaleziono kontrahenta „gamma” wśród kontrahentów "
                                       "naniesionych na mapę.";
    }
    void findOnTheMap()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        sink.clear();
        js("map.closePopup(), true");
        Form1->MapTools1->searchEdit()->setText(typed);
        Form1->MapTools1->showButton()->click();
        QCOMPARE(sink.messages.value(0), message);
        QCOMPARE(js("infowindow.isOpen()").toBool(), message.isEmpty());
        if (message.isEmpty())
            QCOMPARE(js("map.getCenter().lat.toFixed(3)").toString(), QStringLiteral("52.230"));
    }

    void dropAsksAndStores_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("refused") << false;
        QTest::newRow("stored, then undone") << true;
    }
    void dropAsksAndStores()
    {
        QFETCH(bool, yes);
        MapToolStrip *strip = Form1->MapTools1;
        strip->correctionButton()->setChecked(true);
        QVERIFY(js("drawn.get('p1').dragging.enabled()").toBool());
        const QList<QStringList> before = alfaRows();
        const QString placed = alfaOnPage();
        questions.clear();
        answer = yes;
        dropAlfaAt(52.5, 21.25);
        QTRY_COMPARE(questions.size(), 1);
        QCOMPARE(questions.at(0), QStringLiteral("Zapisać nowe położenie kontrahenta ALFA?"));
        QVERIFY(sink.databaseErrors.isEmpty() && sink.errors.isEmpty());
        if (!yes) {
            QCOMPARE(alfaRows(), before);
            QTRY_COMPARE(alfaOnPage(), placed);
            QVERIFY(!strip->undoButton()->isEnabled());
        } else {
            QTRY_COMPARE(alfaOnPage(), QStringLiteral("52.5000,21.2500"));
            QCOMPARE(alfaRows().size(), 2);
            QCOMPARE(alfaRows().at(0).at(2), QStringLiteral("52.500000"));
            QCOMPARE(alfaRows().at(1).at(2), QStringLiteral("21.250000"));
            QVERIFY(strip->undoButton()->isEnabled());
            strip->undoButton()->click();
            QCOMPARE(alfaRows(), before);
            QCOMPARE(alfaOnPage(), placed);
            QVERIFY(!strip->undoButton()->isEnabled());
        }
        strip->correctionButton()->setChecked(false);
        QVERIFY(!js("!!(drawn.get('p1').dragging && drawn.get('p1').dragging.enabled())").toBool());
    }

    void rightClickListsPartnersNearby()
    {
        MapToolStrip *strip = Form1->MapTools1;
        QList<QPointF> asked;
        strip->askRadius = [&](double lat, double lng, double *km) {
            asked.append({lat, lng});
            *km = 400;
            return true;
        };
        QList<webmap::NearbyPartner> shown;
        strip->showNearby = [&](const QList<webmap::NearbyPartner> &list, double) { shown = list; };
        // A right click on the map near Warszawa.
        Form1->MapWindow()->run(QStringLiteral(
            "programMove(function(){map.setView([52.0,21.0],8,{animate:false});});"
            "(function(){var c=map.getContainer(),r=c.getBoundingClientRect(),"
            "p=map.latLngToContainerPoint([52.0,21.0]);c.dispatchEvent(new MouseEvent("
            "'contextmenu',{bubbles:true,cancelable:true,button:2,clientX:r.left+p.x,"
            "clientY:r.top+p.y}));})()"));
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(qAbs(asked.at(0).x() - 52.0) < 0.01 && qAbs(asked.at(0).y() - 21.0) < 0.01);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).partner.code, QStringLiteral("ALFA"));
        QCOMPARE(shown.at(1).partner.code, QStringLiteral("BETA"));
        QVERIFY(shown.at(0).km < shown.at(1).km && shown.at(1).km < 400);
        QCOMPARE(js("nearbyCircle ? Math.round(nearbyCircle.getRadius()) : 0").toInt(), 400000);
        // The list as CSV: a header and a row per partner, nearest first.
        const QString csv = QString::fromUtf8(MapToolStrip::nearbyCsv(shown).mid(3));
        QCOMPARE(csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 3);
        QVERIFY(csv.split(QStringLiteral("\r\n"))
                    .at(1)
                    .startsWith(QStringLiteral("ALFA;Alfa <b>Łódź</b>;")));
    }

    void dropOutsideTheGlobeIsRefused()
    {
        Form1->MapTools1->correctionButton()->setChecked(true);
        const QString placed = alfaOnPage();
        QSignalSpy moved(Form1->MapWindow()->bridge(), &webmap::PageBridge::markerMoved);
        questions.clear();
        dropAlfaAt(52.5, 200.0);
        // A drop inside the globe afterwards arrives, so the one before did not.
        answer = false;
        dropAlfaAt(52.4, 21.0);
        QTRY_COMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(2).toDouble(), 21.0);
        QCOMPARE(questions.size(), 1);
        QTRY_COMPARE(alfaOnPage(), placed);
        Form1->MapTools1->correctionButton()->setChecked(false);
    }
};

QTEST_MAIN(TestMapToolStrip)
#include "test_maptoolstrip.moc"
