// "Mapa" on the real main window: a SQLite database built by the test, the
// real map page and a loopback geocoder.

#include "app/Startup.h"
#include "db/Connection.h"
#include "map/MapBridge.h"
#include "plot/PlotText.h"
#include "settings/CredentialStore.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"
#include "windows/UnitM2.h"
#include "windows/Unitmap.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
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

    // A run stopped by closing its window says so on the map until the next
    // run; partners without an address are listed with their reason; a run
    // that cannot reach its database keeps the pins.
    void stoppedRunNoAddressAndLostDatabase()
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
        testsupport::addPartner(db, 4, "GAMMA", "Gamma", "30-001", "Kraków", "Długa", "3", 1, 0);
        testsupport::addPartner(db, 5, "NOADR", "Bez Adresu", "", "", "", "", 1, 0);
        geocoder.setFound(QStringLiteral("00-001, Polna 5, Warszawa"), "52.2296756", "21.0122287");
        geocoder.setFound(QStringLiteral("80-001, Leśna 2, Gdańsk"), "54.35205", "18.64637");
        geocoder.setFound(QStringLiteral("30-001, Długa 3, Kraków"), "50.06", "19.94");
        createWindows(writeSettings(QStringLiteral("sqlite:") + db, geocoder));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        // Closed at the first request: the run stops after its current step.
        bool closed = false;
        const auto closing =
            QObject::connect(&geocoder, &testsupport::GeocoderServer::queryReceived, Form2, [&] {
                if (!closed) {
                    closed = true;
                    Form2->close();
                }
            });
        Form1->AdvGlassButton1Click();
        QObject::disconnect(closing);
        QVERIFY(closed);
        QVERIFY2(!sink.anyError(), qPrintable(sink.databaseErrors.join('\n')));
        QVERIFY(Form2->run()->stopped());
        QVERIFY(Form1->MapNote->isVisible());
        const QString note = Form1->MapNote->text();
        QVERIFY2(note.startsWith(QStringLiteral("Przerwano: ")) &&
                     note.endsWith(QStringLiteral(" z 3 kontrahentów; kliknij Mapa, aby "
                                                  "dokończyć.")),
                 qPrintable(note));
        // On the map, below the strip, within the map's width.
        const QRect map = Form1->WebBrowser1->geometry();
        QVERIFY(map.contains(Form1->MapNote->geometry()));

        // The next run goes to the end: the note goes; the partner without
        // an address is logged and listed with its reason.
        Form1->AdvGlassButton1Click();
        QVERIFY(!Form2->run()->stopped());
        QVERIFY(!Form1->MapNote->isVisible());
        QCOMPARE(Form2->run()->noAddressCount(), 1);
        const QList<plot::Unplaced> unplaced = Form2->run()->unplaced();
        QCOMPARE(unplaced.size(), 1);
        QCOMPARE(unplaced.at(0).code, QStringLiteral("NOADR"));
        QCOMPARE(unplaced.at(0).acronym, QStringLiteral("(NOADR) Bez Adresu"));
        QCOMPARE(plot::unplacedReasonText(unplaced.at(0)), QStringLiteral("brak adresu"));
        QVERIFY(Form2->isVisible());
        QVERIFY(Form2->ButtonUnplaced->isVisible());
        QCOMPARE(Form2->ButtonUnplaced->text(), QStringLiteral("Bez znacznika: 1..."));
        QVERIFY(Form2->logLines().filter(QStringLiteral("NOADR")).size() == 1);
        QVERIFY(Form2->logLines()
                    .filter(QStringLiteral("NOADR"))
                    .at(0)
                    .contains(QStringLiteral("brak adresu")));
        const int pins =
            Form1->MapWindow()->evaluate(QStringLiteral("markersArray.length")).toInt();
        QVERIFY(pins >= 4); // the office and three partners

        // The database goes away: the error offers the settings, the pins stay.
        Form1->ADConnection1->close();
        QVERIFY(QFile::rename(db, db + QStringLiteral(".away")));
        sink.clear();
        Form1->AdvGlassButton1Click();
        QCOMPARE(sink.databaseErrors.size(), 1);
        QCOMPARE(sink.offered, QStringList{QStringLiteral("Konfiguracja")});
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
        QVERIFY(!Form1->Panel3->isVisible());
        QCOMPARE(Form1->MapWindow()->evaluate(QStringLiteral("markersArray.length")).toInt(), pins);

        Form1->close();
        destroyWindows();
    }

    // A first run that cannot reach its database leaves what was shown and
    // leads to Konfiguracja when asked.
    void failedFirstRunKeepsThePageAndLeadsToTheSettings()
    {
        ui::RecordingSink sink;
        ui::ScopedSink scoped(&sink);
        settings::setCredentialStore(nullptr);
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        const QString missing = testsupport::tempDir() + QStringLiteral("/brak.sqlite");
        createWindows(writeSettings(QStringLiteral("sqlite:") + missing, geocoder));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QWidget *before = Form1->PageControl1->currentWidget();

        Form1->AdvGlassButton1Click();
        QCOMPARE(sink.databaseErrors.size(), 1);
        QVERIFY(sink.databaseErrors.at(0).contains(missing));
        QCOMPARE(sink.offered, QStringList{QStringLiteral("Konfiguracja")});
        QCOMPARE(Form1->PageControl1->currentWidget(), before);
        QVERIFY(!Form1->Panel3->isVisible());

        sink.chooseOffered = true;
        Form1->AdvGlassButton1Click();
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet4);
        QVERIFY(!Form1->Panel3->isVisible());
        QVERIFY(!QFile::exists(missing));

        Form1->close();
        destroyWindows();
    }

  private:
    static QString writeSettings(const QString &server, testsupport::GeocoderServer &geocoder)
    {
        const QString folder = testsupport::tempDir();
        const QString settingsPath = folder + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=%1\r\n[Mapa]\r\n"
                               "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=5000\r\n"
                               "GeocodeIntervalMs=0\r\nGeocodeCacheFile=%4\r\n")
                    .arg(server, geocoder.url(),
                         geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                         folder + QStringLiteral("/geocode-cache.sqlite"))
                    .toUtf8());
        return settingsPath;
    }
};

QTEST_MAIN(TestMainRun)
#include "test_mainrun.moc"
