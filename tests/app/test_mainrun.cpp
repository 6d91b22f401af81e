// "Mapa" on the real main window: a SQLite database built by the test, the
// real map page and a loopback geocoder.

#include "settings/CredentialStore.h"
#include "app/Startup.h"
#include "windows/Unitmap.h"
#include "db/Connection.h"
#include "map/MapBridge.h"
#include "windows/UnitM2.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"

#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

class TestMainRun : public QObject
{
    Q_OBJECT
  private slots:
    void mapaPlotsAndZalogujWaitsForTheRun()
    {
        ui::RecordingSink sink;
        ui::ScopedSink scoped(&sink);
        settings::setCredentialStore(nullptr);
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());

        const QString db = testsupport::createSchemaFile();
        testsupport::addPartner(db, 1, "ZERO", "Pominięty", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa", "00-001", "Warszawa", "Polna", "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Leśna 2, Gdańsk"), "54.35205", "18.64637");

        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The answer cache of its own: remembered answers would spare the requests.
        f.write(QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%1\r\n[Mapa]\r\n"
                               "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=5000\r\n"
                               "GeocodeIntervalMs=0\r\nGeocodeCacheFile=%4\r\n")
                    .arg(db, geocoder.url(), geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                         testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite"))
                    .toUtf8());
        f.close();

        createWindows(settingsPath);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        // "Zaloguj" while the run waits for the geocoder is refused: the run
        // goes on over the same connection and stores what it finds.
        int zalogujClicks = 0;
        QObject::connect(&geocoder, &testsupport::GeocoderServer::queryReceived, Form1, [&] {
            if (zalogujClicks++ == 0)
                Form1->Button8->click();
        });
        // A second click on "Mapa" while the first one's first-run test lets
        // events run is refused; the plot runs once.
        QSignalSpy runs(Form2, &TForm2::runStarted);
        QTimer::singleShot(0, Form1, [] { Form1->AdvGlassButton1Click(); });
        Form1->AdvGlassButton1Click();

        QCOMPARE(runs.count(), 1);
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
        QVERIFY(!Form1->Panel3->isVisible());
        QCOMPARE(sink.messages,
                 (QStringList{QStringLiteral("Nanoszenie kontrahentów na mapę już trwa."),
                              sink.messages.value(1),
                              QStringLiteral("Połączenie można zmienić po zakończeniu nanoszenia "
                                             "kontrahentów na mapę.")}));
        QVERIFY(sink.messages.at(1).startsWith(QStringLiteral("Uwaga, program założy")));
        QVERIFY(sink.databaseErrors.isEmpty() && sink.errors.isEmpty());
        QCOMPARE(Form2->newCount(), 2);
        QCOMPARE(Form2->notFoundCount(), 0);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(testsupport::sqliteRows(db, "select count(*) from kntatrybuty").value(0).value(0),
                 QStringLiteral("4"));
        // The view was fitted to the pins, Gdańsk's included.
        for (const char *pin : {"[52.2296756, 21.0122287]", "[54.35205, 18.64637]"})
            QVERIFY(Form1->MapWindow()
                        ->evaluate(QStringLiteral("map.getBounds().contains(%1)").arg(pin))
                        .toBool());

        // After the run "Zaloguj" takes the new values again.
        Form1->Button8->click();
        QVERIFY(!Form1->ADConnection1->connected());
        QCOMPARE(sink.messages.size(), 3);

        Form1->close();
        destroyWindows();
    }
};

QTEST_MAIN(TestMainRun)
#include "test_mainrun.moc"
