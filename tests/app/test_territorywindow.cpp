// The sales areas in the main window, as a user works with them: after a real
// plot run over a SQLite file, "Obszary…" opens the panel; three areas are
// drawn on the map (one over another), named after three sales people, the
// counts read, the map filtered to one area and its list exported.

#include "app/Startup.h"
#include "areas/Territory.h"
#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "settings/CredentialStore.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Messages.h"
#include "windows/MapToolStrip.h"
#include "windows/RoutePanel.h"
#include "windows/TerritoryPanel.h"
#include "windows/Unitmap.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

// QtTest runs the private slots in declaration order on the one main window made in initTestCase,
// so each slot starts from the state the previous one left: the drawn areas, the filter and the
// kinds shown.
class TestTerritoryWindow : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    // Started once for all slots; it serves both geocoding and the map tiles.
    testsupport::GeocoderServer geocoder;
    // Where the program saves the areas; the drawing slot reads it back to check what was stored.
    QString areasPath;

    static QVariant js(const QString &expression)
    {
        // Evaluates JavaScript in the main window's map page and returns its value.
        return Form1->MapWindow()->evaluate(expression);
    }
    static TerritoryPanel *panel() { return Form1->territoryPanel(); }
    static QString cell(int row, int column)
    {
        const QTableWidgetItem *item = panel()->table()->item(row, column);
        // A cell with no item reads as an empty string.
        return item ? item->text() : QString();
    }
    static bool waitFor(const std::function<bool()> &condition)
    {
        // Polls every 10 ms, letting events run in between, and gives up with false after 20
        // seconds.
        QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(10);
        }
        return true;
    }
    // A rectangle drawn with the toolbar's rectangle tool, then named.
    static void drawArea(double lat0, double lng0, double lat1, double lng1, const QString &name,
                         const QString &person, double priority = 0)
    {
        const int before = int(panel()->book().territories().size());
        // Turns on rectangle drawing on the Leaflet map; the two clicks that follow are its
        // opposite corners, given as latitude then longitude.
        js(QStringLiteral("void map.pm.enableDraw('Rectangle')"));
        Form1->MapWindow()->run(QStringLiteral("map.fire('click',{latlng:L.latLng(%1,%2)});"
                                               "map.fire('click',{latlng:L.latLng(%3,%4)})")
                                    .arg(lat0)
                                    .arg(lng0)
                                    .arg(lat1)
                                    .arg(lng1));
        // The panel's book holds one more area once the page has reported the finished rectangle.
        QVERIFY(waitFor([before] { return panel()->book().territories().size() == before + 1; }));
        // The new area is chosen: its details are typed in.
        auto *nameEdit = panel()->findChild<QLineEdit *>(QStringLiteral("TerritoryName"));
        auto *personEdit = panel()->findChild<QLineEdit *>(QStringLiteral("TerritoryPerson"));
        auto *priorityEdit =
            panel()->findChild<QDoubleSpinBox *>(QStringLiteral("TerritoryPriority"));
        QVERIFY(nameEdit->isEnabled());
        nameEdit->setText(name);
        // setText does not emit editingFinished, so the signal is emitted by hand to make the
        // panel take each value.
        emit nameEdit->editingFinished();
        personEdit->setText(person);
        emit personEdit->editingFinished();
        priorityEdit->setValue(priority);
        emit priorityEdit->editingFinished();
    }

  private slots:
    void initTestCase()
    {
        ui::setSink(&sink);
        settings::setCredentialStore(nullptr);
        QVERIFY(geocoder.start());
        const QString db = testsupport::createSchemaFile();
        const int n = testsupport::addDefinition(db, QStringLiteral("KVX_N"));
        const int e = testsupport::addDefinition(db, QStringLiteral("KVX_E"));
        struct P {
            const char *code;
            double lat, lng;
            int customer, competitor;
        };
        // Against the areas drawn later: ALFA and BETA lie in Małopolska, BETA also in Kraków,
        // GAMMA in Wschód and DELTA in none.
        const P partners[] = {{"ALFA", 50.5, 19.5, 1, 0},
                              {"BETA", 50.2, 19.2, 0, 1},
                              {"GAMMA", 50.5, 21.5, 1, 1},
                              {"DELTA", 54.0, 18.0, 1, 0}};
        int id = 2;
        for (const P &p : partners) {
            testsupport::addPartner(db, id, QString::fromLatin1(p.code),
                                    QStringLiteral("Firma %1").arg(QString::fromLatin1(p.code)),
                                    "31-154", "Kraków", "Pawia", QString::number(id), p.customer,
                                    p.competitor);
            testsupport::addAttribute(db, n, id, QString::number(p.lat));
            testsupport::addAttribute(db, e, id, QString::number(p.lng));
            ++id;
        }
        areasPath = testsupport::tempDir() + QStringLiteral("/obszary/zespół.geojson");
        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The settings point at the SQLite file, the local geocoder and tile server, a cache file
        // in the temp folder and the areas file.
        f.write(QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%1\r\n[Mapa]\r\n"
                               "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=5000\r\n"
                               "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\n"
                               "GeocodeCacheFile=%4\r\nTerritoriesFile=%5\r\n")
                    .arg(db, geocoder.url(), geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                         testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite"),
                         areasPath)
                    .toUtf8());
        f.close();
        createWindows(settingsPath);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // Starts the plot run; it has finished once the strip counts 2 customers (ALFA, DELTA), 1
        // competitor (BETA) and 1 of both kinds (GAMMA).
        Form1->AdvGlassButton1Click();
        QVERIFY(waitFor([] { return Form1->MapTools1->counts() == webmap::KindCounts{2, 1, 1}; }));
        // Messages from startup and the run are dropped, so later checks of the sink see only what
        // the slots cause.
        sink.clear();
    }

    void cleanupTestCase()
    {
        Form1->close();
        destroyWindows();
        ui::setSink(nullptr);
    }

    void threeAreasDrawnNamedCountedFilteredExported()
    {
        Form1->MapTools1->territoriesButton()->click();
        QVERIFY(panel()->isVisible());
        // With no areas yet, the table holds only the outside row.
        QCOMPARE(panel()->table()->rowCount(), 1); // only "Poza obszarami"
        panel()->drawButton()->click();
        // The draw button puts the page into area editing; it is pressed again after the third
        // area.
        QVERIFY(js(QStringLiteral("territoryEditing")).toBool());

        drawArea(50, 19, 51, 20, QStringLiteral("Małopolska"), QStringLiteral("Anna Nowak"));
        // Kraków lies inside Małopolska and has priority 1, so BETA, in both, is counted in
        // Kraków.
        drawArea(50.1, 19.1, 50.4, 19.4, QStringLiteral("Kraków"), QStringLiteral("Jan Kowalski"),
                 1);
        drawArea(50, 21, 51, 22, QStringLiteral("Wschód"), QStringLiteral("Ewa Wiśniewska"));
        panel()->drawButton()->click();

        // Saved as they were named.
        QFile file(areasPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<areas::Territory> saved;
        QString error;
        QVERIFY2(areas::readTerritories(file.readAll(), areasPath, &saved, &error),
                 qPrintable(error));
        QCOMPARE(saved.size(), 3);
        // Areas are saved in drawing order, so index 1 is Kraków.
        QCOMPARE(saved[1].name, QStringLiteral("Kraków"));
        QCOMPARE(saved[1].person, QStringLiteral("Jan Kowalski"));
        QCOMPARE(saved[1].priority, 1.0);

        // The counts: BETA is in Kraków (over Małopolska, of higher priority).
        QVERIFY(waitFor([] { return !panel()->counting(); }));
        // Rows follow drawing order with the outside row last; column 5 is the total, 3 counts
        // competitors and 4 partners of both kinds. Worked: Małopolska 1 (ALFA), Kraków 1 (BETA),
        // Wschód 1 (GAMMA), outside 1 (DELTA).
        QCOMPARE(cell(0, 0), QStringLiteral("Małopolska"));
        QCOMPARE(cell(0, 5), QStringLiteral("1"));
        QCOMPARE(cell(1, 3), QStringLiteral("1")); // a competitor
        QCOMPARE(cell(1, 5), QStringLiteral("1"));
        QCOMPARE(cell(2, 4), QStringLiteral("1")); // both kinds
        QCOMPARE(cell(3, 0), QStringLiteral("Poza obszarami"));
        QCOMPARE(cell(3, 5), QStringLiteral("1"));

        // The map filtered to Kraków: BETA's pin and the office.
        panel()->table()->selectRow(1);
        QList<int> codes;
        for (const webmap::ShownMarker &m : webmap::MapTools(Form1->MapWindow()).shownMarkers())
            codes << m.code;
        std::sort(codes.begin(), codes.end());
        // Marker codes are partner ids: 3 is BETA's, as ids were given from 2 in array order, and
        // 1 is the office's.
        QCOMPARE(codes, (QList<int>{1, 3}));

        // Its list.
        const QString csv = testsupport::tempDir() + QStringLiteral("/krakow.csv");
        // Exports row 1's list; mid(3) below skips the byte order mark, and BETA's address has
        // house number 3 because each partner's number was its id.
        QVERIFY(panel()->exportList(csv, 1));
        QFile list(csv);
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(list.readAll().mid(3)),
                 QStringLiteral("Obszar;Osoba;Kod;Nazwa;Adres;Rodzaj;Szerokość;Długość\r\n"
                                "Kraków;Jan Kowalski;BETA;Firma BETA;31-154, Pawia 3, Kraków;"
                                "Konkurencja;50.200000;19.200000\r\n"));

        // The strip's Eksport… writes what the filtered map shows.
        const QString shown = testsupport::tempDir() + QStringLiteral("/widok.csv");
        QVERIFY(Form1->MapTools1->exportShown(shown));
        QFile view(shown);
        QVERIFY(view.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = view.readAll().split('\n');
        // The file ends in a newline, so the split leaves an empty last element; the office pin is
        // not exported.
        QCOMPARE(lines.size(), 3); // the header, BETA, the empty end
        QVERIFY(lines[1].startsWith("BETA;"));
        // The message about the saved file is expected; it is dropped so the check below sees
        // none.
        sink.messages.clear(); // "Zapisano plik …"

        // Every pin again.
        panel()->showAll();
        // Five markers: the four partners and the office.
        QCOMPARE(webmap::MapTools(Form1->MapWindow()).shownMarkers().size(), 5);
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));
        QVERIFY(!sink.anyError());
    }

    // A new run feeds the panel again: a pin hidden by kind leaves the totals.
    void kindsOfTheStripHold()
    {
        // Button 1 hides competitors, so Kraków's total, from BETA alone, drops to 0 and is 1
        // again once they are shown.
        Form1->MapTools1->kindButton(1)->click(); // competitors hidden
        QCOMPARE(cell(1, 5), QStringLiteral("0"));
        Form1->MapTools1->kindButton(1)->click();
        QCOMPARE(cell(1, 5), QStringLiteral("1"));
    }

    // "Dodaj do trasy" on an area: its partners (of the kinds shown) go into
    // the route panel beside the map, each once.
    void areaPartnersGoToTheRoute()
    {
        RoutePanel *route = Form1->RoutePanel1;
        // Collects the codes of all planned stops over all route days, in order.
        auto stops = [route] {
            QStringList codes;
            for (const route::RouteDay &d : route->list().plan().days)
                for (const route::PlannedStop &p : d.stops)
                    codes << p.stop.code;
            return codes;
        };
        // Selecting the row is what enables the add-to-route button, which is then clicked with
        // the mouse.
        auto addRow = [](int row) {
            panel()->table()->selectRow(row);
            QVERIFY(panel()->addToRouteButton()->isEnabled());
            QTest::mouseClick(panel()->addToRouteButton(), Qt::LeftButton);
        };
        // Counting may still be running after the kind toggles of the slot before.
        QVERIFY(waitFor([] { return !panel()->counting(); }));
        // Starts from an empty route, with the route panel hidden until something is added.
        route->list().clear();
        QVERIFY(route->isHidden());
        sink.clear();

        // Małopolska: ALFA; BETA lies in it too but belongs to Kraków.
        addRow(0);
        // Adding shows the route panel and checks the strip's route button.
        QVERIFY(route->isVisible());
        QVERIFY(Form1->MapTools1->routeButton()->isChecked());
        QCOMPARE(stops(), QStringList{"ALFA"});
        QCOMPARE(sink.messages,
                 QStringList{"Dodano do trasy kontrahentów z obszaru „Małopolska”: 1."});
        // Kraków adds BETA; Małopolska again adds nothing, because ALFA is already a stop, and the
        // message reports the 1 already there.
        addRow(1);
        addRow(0);
        QCOMPARE(stops(), (QStringList{"ALFA", "BETA"}));
        QCOMPARE(sink.messages.last(),
                 QStringLiteral("Kontrahenci obszaru „Małopolska” są już w trasie (1)."));

        // Wschód's only partner is of both kinds: hidden, nothing to add.
        Form1->MapTools1->kindButton(2)->click();
        // With partners of both kinds hidden by button 2, Wschód has no shown partner, so nothing
        // is added and a message says so; once they are shown, GAMMA is added.
        addRow(2);
        QCOMPARE(sink.messages.last(), QStringLiteral("W obszarze „Wschód” nie ma kontrahentów "
                                                      "rodzajów pokazanych na mapie."));
        Form1->MapTools1->kindButton(2)->click();
        addRow(2);
        QCOMPARE(stops(), (QStringList{"ALFA", "BETA", "GAMMA"}));

        // The partners outside every area are no area's.
        panel()->table()->selectRow(panel()->outsideRow());
        // The outside row belongs to no area, so the add button stays disabled for it.
        QVERIFY(!panel()->addToRouteButton()->isEnabled());
        QVERIFY(!sink.anyError());
        // The route is emptied again for whatever runs after.
        route->list().clear();
    }
};

QTEST_MAIN(TestTerritoryWindow)
#include "test_territorywindow.moc"
