// The plot run end to end: a SQLite database built by the test, the real map
// page in Qt WebEngine, and a loopback geocoder with a short wait.

#include "tests/plot/PlotWorld.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

using namespace plotworld;

namespace
{

const QString office = QStringLiteral("AKTUALNY(KVX): \"31-154, ul. Pawia 9, Kraków\"");

} // namespace

class PlotRunTest : public QObject
{
    Q_OBJECT
  private slots:
    void foundAtEachAttempt()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001"),
                 partner("B2", "Leśna", "Gdańsk", "80-001", 0, 1),
                 partner("C3", "Długa", "Kraków", "31-001", 1, 1),
                 partner("D4", "Krzywa", "Nibylandia", "99-999")});
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2296756",
                            "21.0122287");
        w.geocoder.setFound(QStringLiteral("80-001, Gdańsk"), "54.35205", "18.64637");
        w.geocoder.setFound(QStringLiteral("31-001"), "50.12345678901234", "19.5");

        w.form->PlotContractors(QStringLiteral("0"), QString());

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
        QCOMPARE(
            w.geocoder.queries(),
            QStringList({"00-001, Polna 1, Warszawa", "80-001, Leśna 1, Gdańsk", "80-001, Gdańsk",
                         "31-001, Długa 1, Kraków", "31-001, Kraków", "31-001",
                         "99-999, Krzywa 1, Nibylandia", "99-999, Nibylandia", "99-999"}));
        QCOMPARE(w.form->currentCount(), 1);
        QCOMPARE(w.form->newCount(), 3);
        QCOMPARE(w.form->notFoundCount(), 1);
        QCOMPARE(w.form->Label1->text(), QStringLiteral("1"));
        QCOMPARE(w.form->Label2->text(), QStringLiteral("3"));
        QCOMPARE(w.form->Label3->text(), QStringLiteral("1"));
        const QString a = w.id("A1"), b = w.id("B2"), c = w.id("C3");
        QCOMPARE(w.storedRows(),
                 QStringList({"KVX_N:" + a + "=52.2296756", "KVX_E:" + a + "=21.0122287",
                              "KVX_N:" + b + "=54.35205", "KVX_E:" + b + "=18.64637",
                              "KVX_N:" + c + "=50.12345678901", "KVX_E:" + c + "=19.5"}));
        // One partner stayed unfound: the window stays open with its log.
        QVERIFY(w.form->isVisible());
        QVERIFY(!w.form->running());
        // Office, A1, B2 and C3 are on the map.
        QCOMPARE(w.markersOnPage(), 4);

        // The next run places the stored ones without asking the geocoder;
        // their info windows' texts follow once the program is idle.
        w.geocoder.clearQueries();
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->currentCount(), 4);
        QCOMPARE(w.form->newCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(w.page
                     ->evaluate(QStringLiteral("markersArray.map(function(r){"
                                               "return r.info.split('<BR>')[1]})"))
                     .toStringList()
                     .mid(1),
                 QStringList({"(A1) Firma A1", "(B2) Firma B2", "(C3) Firma C3"}));
        QCOMPARE(w.form->notFoundCount(), 1);
        QCOMPARE(w.geocoder.queries().size(), 3);
        QCOMPARE(w.storedRows().size(), 6);
    }

    void storedCoordinatesAndModeOne()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001"),
                 partner("B2", "Leśna", "Gdańsk", "80-001")});
        w.store("A1", "52.1", QString()); // a latitude without a longitude
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->logLines().value(1), QStringLiteral("AKTUALNY(A1): \"00-001, Polna 1, "
                                                             "Warszawa\""));
        QCOMPARE(w.form->currentCount(), 2);
        QVERIFY(!w.geocoder.queries().contains(QStringLiteral("00-001, Polna 1, Warszawa")));
        QCOMPARE(w.form->notFoundCount(), 1); // B2 is not known to the geocoder
        // A1 has no longitude: it counts as placed but shows nowhere, not at 0°.
        QCOMPARE(w.markersOnPage(), 1);

        // Mode "1": the office and the one partner only.
        w.geocoder.clearQueries();
        w.geocoder.setFound(QStringLiteral("80-001, Leśna 1, Gdańsk"), "54.3", "18.6");
        w.form->PlotContractors(QStringLiteral("1"), w.id("B2"));
        QCOMPARE(w.form->logLines(),
                 QStringList({office, "NOWY(B2): \"80-001, Leśna 1, Gdańsk\""}));
        QCOMPARE(w.geocoder.queries(), QStringList({"80-001, Leśna 1, Gdańsk"}));
        // Nobody stayed unfound: the window hides itself.
        QVERIFY(!w.form->isVisible());
        QCOMPARE(w.form->ProgressBar1->value(), 0);
    }

    void lateAnswerIsNotTaken()
    {
        // The first attempt's answer arrives after the wait; it must not be
        // taken for the second attempt's answer, which finds nothing.
        World w({partner("A1", "Polna", "Warszawa", "00-001")},
                [](webmap::MapSettings &s) { s.geocodeWaitMs = 400; });
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2", "21.0", 900);
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->newCount(), 0);
        QCOMPARE(w.form->notFoundCount(), 1);
        QVERIFY(w.storedRows().isEmpty());
    }

    void closingDuringWaitStopsAfterTheStep()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001"),
                 partner("B2", "Leśna", "Gdańsk", "80-001")});
        w.geocoder.setFound(QStringLiteral("00-001, Polna 1, Warszawa"), "52.2", "21.0");
        bool closed = false;
        QObject::connect(&w.geocoder, &testsupport::GeocoderServer::queryReceived, w.form.get(),
                         [&] {
                             if (!closed) {
                                 closed = true;
                                 w.form->close();
                             }
                         });
        w.form->PlotContractors(QStringLiteral("0"), QString());
        // The attempt under way was still read, logged and stored; then the run ended.
        QCOMPARE(w.form->logLines(),
                 QStringList({office, "NOWY(A1): \"00-001, Polna 1, Warszawa\""}));
        QCOMPARE(w.geocoder.queries().size(), 1);
        QCOMPARE(w.storedRows().size(), 2);
        QVERIFY(!w.form->isVisible());
        QVERIFY(w.host->session.ADQuery1()->eof());

        // A new run shows the window again and runs to its end.
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(w.form->currentCount(), 2);
        QCOMPARE(w.form->notFoundCount(), 1);
        QVERIFY(w.form->isVisible());
    }

    void secondRunIsRefused()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001")});
        int started = 0;
        QObject::connect(w.form.get(), &TForm2::runStarted, [&] { ++started; });
        QObject::connect(&w.geocoder, &testsupport::GeocoderServer::queryReceived, w.form.get(),
                         [&] { w.form->PlotContractors(QStringLiteral("0"), QString()); });
        w.form->PlotContractors(QStringLiteral("0"), QString());
        QCOMPARE(started, 1);
        QCOMPARE(w.geocoder.queries().size(), 3);
        QCOMPARE(w.form->logLines().size(), 4);
    }

    void badContractorIdEndsBeforeTheWindowShows()
    {
        World w({partner("A1", "Polna", "Warszawa", "00-001")});
        QVERIFY(!ui::guard([&] { w.form->PlotContractors(QStringLiteral("1"), QString()); }));
        QCOMPARE(w.sink.errors.size(), 1);
        QVERIFY(!w.form->isVisible());
        QVERIFY(!w.form->running());
    }
};

QTEST_MAIN(PlotRunTest)
#include "test_plotrun.moc"
