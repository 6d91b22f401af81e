// The map tool strip in the main window after a real plot run over a SQLite
// file: the legend's counts, finding a partner, and correcting a position
// by dragging its pin on the real page (the drop comes over the page
// channel), with the question answered by the test, and its undo.

#include "app/Startup.h"
#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "map/PageChannel.h"
#include "settings/CredentialStore.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "tools/ExportMap.h"
#include "ui/Messages.h"
#include "windows/MapPartnersPanel.h"
#include "windows/MapToolStrip.h"
#include "windows/Placement.h"
#include "windows/Unitmap.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineView>

// The slots run in declaration order on one main window and one run, so each slot leaves behind
// the kinds, the view and the corrections it changed. Messages go to the recording sink. Questions
// go to the ask callback set in initTestCase, which records them and answers with the answer
// field.
class TestMapToolStrip : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    // The local server answers the geocoding requests for the addresses set in initTestCase, and
    // it also serves the tiles.
    testsupport::GeocoderServer geocoder;
    QString db;
    // Every question the strip asks is appended here. answer is what each question gets back.
    QStringList questions;
    bool answer = true;

    static QVariant js(const QString &expression)
    {
        // Static, since it reaches the global main window. It evaluates the expression in the page
        // and waits for the value.
        return Form1->MapWindow()->evaluate(expression);
    }
    // ALFA's attribute rows, ordered by id. After a stored correction there are two: the latitude,
    // then the longitude.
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
        // Marker 'p1' is ALFA. setLatLng followed by dragend is what a real drag ends with. The
        // coordinates are written with six decimals, so 52.5 becomes "52.500000". run does not
        // wait for the page.
        Form1->MapWindow()->run(
            QStringLiteral("(function(){var m=drawn.get('p1');m.setLatLng([%1,%2]);"
                           "m.fire('dragend',{target:m});})()")
                .arg(lat, 0, 'f', 6)
                .arg(lng, 0, 'f', 6));
    }
    static QString alfaOnPage()
    {
        // markerPosition(1) holds the latitude at [1] and the longitude at [2]. Four decimals
        // give, for example, "52.5000,21.2500", which keeps the comparisons free of rounding
        // noise.
        return js(QStringLiteral("markerPosition(1)[1].toFixed(4)+','+markerPosition(1)[2]."
                                 "toFixed(4)"))
            .toString();
    }

    // The pins as the page shows them under the current kinds, with their
    // partners from the strip's directory: what the exports wrote when they
    // asked the page.
    QList<tools::ExportPin> pinsOnThePage() const
    {
        // This maps marker index to partner. Partners without a marker, such as the unplaced ZERO,
        // have a negative index and are skipped.
        QHash<int, const webmap::MapPartner *> byIndex;
        for (const webmap::MapPartner &p : Form1->MapTools1->directory().partners())
            if (p.markerIndex >= 0)
                byIndex.insert(p.markerIndex, &p);
        QList<tools::ExportPin> pins;
        for (const webmap::ShownMarker &m : webmap::MapTools(Form1->MapWindow()).shownMarkers()) {
            // Each pin starts from the page's marker with no code or name. A marker without a
            // partner, the office, keeps them empty.
            tools::ExportPin pin{{}, {}, m.code, m.lat, m.lng, m.info};
            if (const webmap::MapPartner *p = byIndex.value(m.index)) {
                pin.code = p->code;
                pin.name = p->name;
                pin.id = p->id;
            }
            pins.append(pin);
        }
        // The address columns from the partner table, as the CSV has them.
        for (const QStringList &a : testsupport::sqliteRows(
                 db, "select knt_kntid, knt_kodpocztowy, knt_miasto, knt_ulica, knt_nrdomu "
                     "from kontrahenci"))
            for (tools::ExportPin &p : pins)
                if (p.id == a.at(0)) {
                    // Only pins whose id matches a row of the partner table get an address; the
                    // office has none.
                    p.postal = a.at(1);
                    p.city = a.at(2);
                    p.street = a.at(3);
                    p.houseNo = a.at(4);
                }
        return pins;
    }
    // With pins given, the helper writes them through exportPins using the page's tile URL.
    // Without pins, it lets the strip export the run's own list. The old file is removed first, so
    // a failed write cannot leave earlier bytes to compare. Any failure returns an empty array.
    QByteArray exported(const QString &name, const QList<tools::ExportPin> *pins = nullptr)
    {
        const QString path = testsupport::tempDir() + QLatin1Char('/') + name;
        QFile::remove(path);
        QString error;
        const bool ok =
            pins ? tools::exportPins(path, *pins, Form1->MapWindow()->settings().tileUrl, &error)
                 : Form1->MapTools1->exportShown(path);
        if (!ok)
            return {};
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    // The settings file points the program at the SQLite file, the local geocoder and its tile
    // path. GeocodeIntervalMs is 0 and the cache sits in the temporary directory.
    void initTestCase()
    {
        ui::setSink(&sink);
        settings::setCredentialStore(nullptr);
        QVERIFY(geocoder.start());
        db = testsupport::createSchemaFile();
        // ZERO appears twice, under ids 1 and 4. The geocoder gets no answer for its address, so
        // it is never placed.
        testsupport::addPartner(db, 1, "ZERO", "Zagubiony", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        testsupport::addPartner(db, 2, "ALFA", "Alfa <b>Łódź</b>", "00-001", "Warszawa", "Polna",
                                "5", 1, 0);
        testsupport::addPartner(db, 3, "BETA", "Beta", "80-001", "Gdańsk", "Leśna", "2", 0, 1);
        testsupport::addPartner(db, 4, "ZERO", "Zagubiony", "00-950", "Warszawa", "Zerowa", "1", 1,
                                0);
        // A branch for BETA only (ALFA's attribute rows stay the coordinates'),
        // and a group with a character that buttons read as a shortcut.
        testsupport::sqliteExec(db,
                                "insert into defatrybuty (DeA_Typ,DeA_Kod,DeA_Nazwa,DeA_Format) "
                                "values (2,'BRANZA','Branża',1)");
        // This is the id of the attribute definition just inserted, which the attribute row for
        // partner 3 (BETA) refers to.
        const int branza = testsupport::sqliteRows(db, "select max(DeA_DeAId) from defatrybuty")
                               .at(0)
                               .at(0)
                               .toInt();
        testsupport::addAttribute(db, branza, 3, QStringLiteral("Transport"));
        // An ampersand in a button's text marks a shortcut. colourByAField therefore expects the
        // group on a button as "A&&B".
        testsupport::sqliteExec(db, "update kontrahenci set knt_grupa='A&B' where knt_kntid=3");
        // Only ALFA's and BETA's addresses are found. ALFA lands near Warszawa and BETA near
        // Gdańsk.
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
        // The windows are built from this settings file. The window must be exposed before the
        // page and the strip are used.
        createWindows(settingsPath);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The strip's question dialog is replaced: each question is recorded and answered with the
        // answer field.
        Form1->MapTools1->ask = [this](const QString &q) {
            questions.append(q);
            return answer;
        };
        // The click starts the run whose results, the placed pins, the later slots check. The sink
        // is cleared so that messages from the run do not count in the first checks.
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
        // ALFA and BETA are each counted under their own kind, none under the third; ZERO is not
        // placed and is not counted.
        QCOMPARE(Form1->MapTools1->counts(), (webmap::KindCounts{1, 1, 0}));
        auto *red = Form1->GroupBox6->findChild<QLabel *>(QStringLiteral("LegendLabel7"));
        QVERIFY(red);
        QCOMPARE(red->text(), QStringLiteral("Odbiorca (1)"));
        // Hiding kind 0 removes ALFA's marker from the page. The second click shows it again and
        // leaves the state as it was found.
        Form1->MapTools1->kindButton(0)->click();
        QCOMPARE(js("drawn.has('p1')").toBool(), false);
        Form1->MapTools1->kindButton(0)->click();
        QCOMPARE(js("drawn.has('p1')").toBool(), true);
    }

    void findOnTheMap_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // The name is matched as stored, with its markup, regardless of case, including Polish
        // letters: "alfa <b>ł" finds "Alfa <b>Łódź</b>". An empty message means the partner was
        // found.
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
        // The popup is closed first, so isOpen reflects only this search.
        js("map.closePopup(), true");
        Form1->MapTools1->searchEdit()->setText(typed);
        Form1->MapTools1->showButton()->click();
        // value(0) gives an empty string when no message came.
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
        // Correction mode makes ALFA's marker draggable.
        strip->correctionButton()->setChecked(true);
        QVERIFY(js("drawn.get('p1').dragging.enabled()").toBool());
        const QList<QStringList> before = alfaRows();
        const QString placed = alfaOnPage();
        const QString info = js("markersArray[1].info").toString();
        QVERIFY2(info.contains(QStringLiteral("Położenie: ")), qPrintable(info));
        questions.clear();
        answer = yes;
        dropAlfaAt(52.5, 21.25);
        // The drop reaches the strip over the page channel asynchronously, so the question is
        // waited for.
        QTRY_COMPARE(questions.size(), 1);
        QCOMPARE(questions.at(0), QStringLiteral("Zapisać nowe położenie kontrahenta ALFA?"));
        QVERIFY(sink.databaseErrors.isEmpty() && sink.errors.isEmpty());
        if (!yes) {
            // A refused drop stores nothing, puts the pin back where it was placed, and offers no
            // undo.
            QCOMPARE(alfaRows(), before);
            QTRY_COMPARE(alfaOnPage(), placed);
            QVERIFY(!strip->undoButton()->isEnabled());
        } else {
            QTRY_COMPARE(alfaOnPage(), QStringLiteral("52.5000,21.2500"));
            // The stored position is written as two attribute rows with six decimals: the
            // latitude, then the longitude.
            QCOMPARE(alfaRows().size(), 2);
            QCOMPARE(alfaRows().at(0).at(2), QStringLiteral("52.500000"));
            QCOMPARE(alfaRows().at(1).at(2), QStringLiteral("21.250000"));
            QVERIFY(strip->undoButton()->isEnabled());
            // The info window says the new origin; the rest of it stays.
            const QString corrected = QStringLiteral("Położenie: poprawione ręcznie, ") +
                                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
            QTRY_VERIFY(js("markersArray[1].info").toString().contains(corrected));
            // Everything before "Położenie" in the info window stays as it was; only the origin
            // part changes.
            QCOMPARE(
                js("markersArray[1].info").toString().section(QStringLiteral("Położenie"), 0, 0),
                info.section(QStringLiteral("Położenie"), 0, 0));
            // Undo restores the rows, the pin's position and its info window, and then disables
            // itself.
            strip->undoButton()->click();
            QCOMPARE(alfaRows(), before);
            QCOMPARE(alfaOnPage(), placed);
            QTRY_COMPARE(js("markersArray[1].info").toString(), info);
            QVERIFY(!strip->undoButton()->isEnabled());
        }
        strip->correctionButton()->setChecked(false);
        // With correction off, the marker either has no dragging handler or has it disabled.
        QVERIFY(!js("!!(drawn.get('p1').dragging && drawn.get('p1').dragging.enabled())").toBool());
    }

    // Eksport… writes from the run's own list (partners placed by geocoding
    // in the run, the office, a partner found by none) the bytes the page's
    // pins gave, under the kind filters and after a correction.
    void exportWritesWhatThePageShows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "e.csv";
        QTest::newRow("geojson") << "e.geojson";
        QTest::newRow("kml") << "e.kml";
        QTest::newRow("html") << "e.html";
    }
    void exportWritesWhatThePageShows()
    {
        QFETCH(QString, name);
        MapToolStrip *strip = Form1->MapTools1;
        QList<tools::ExportPin> page = pinsOnThePage();
        // ZERO has no marker, so the page shows three pins.
        QCOMPARE(page.size(), 3); // the office, ALFA, BETA
        QByteArray ours = exported(name);
        QVERIFY(!ours.isEmpty());
        // The strip's own export must match the export built from what the page shows.
        QCOMPARE(ours, exported(QStringLiteral("page-") + name, &page));
        if (name.endsWith(QLatin1String("csv")))
            QVERIFY(ours.contains(QStringLiteral("ALFA;Alfa <b>Łódź</b>;Odbiorca;").toUtf8()));

        // With customers hidden, both sides drop ALFA.
        strip->kindButton(0)->click(); // customers hidden
        page = pinsOnThePage();
        QCOMPARE(page.size(), 2);
        ours = exported(name);
        QCOMPARE(ours, exported(QStringLiteral("page-") + name, &page));
        QVERIFY(!ours.contains("ALFA"));
        strip->kindButton(0)->click();

        // A correction is stored, answered yes, before the next comparison, so the corrected
        // position is written by both sides.
        strip->correctionButton()->setChecked(true);
        answer = true;
        questions.clear();
        dropAlfaAt(52.5, 21.25);
        QTRY_COMPARE(questions.size(), 1);
        QTRY_COMPARE(alfaOnPage(), QStringLiteral("52.5000,21.2500"));
        page = pinsOnThePage();
        ours = exported(name);
        QCOMPARE(ours, exported(QStringLiteral("page-") + name, &page));
        // The correction is undone and correction mode turned off, leaving ALFA as initTestCase
        // placed it for the later slots.
        strip->undoButton()->click();
        strip->correctionButton()->setChecked(false);
        QCOMPARE(exported(name),
                 exported(QStringLiteral("page-") + name, &(page = pinsOnThePage())));
    }

    // A tool window stands beside the point it is about, not over it.
    void placeAsideLeavesThePoint_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("expected");
        const QRect wide(0, 0, 1400, 900);
        // The window is 420 by 420 with a margin of 16. Left of the middle, it goes to the right:
        // x = 1400 - 16 - 420 = 964. Its y, 449 - 210 = 239, centres it in the area's height, and
        // the high point at y=100 in the third row gets the same value.
        QTest::newRow("point on the left: window on the right")
            << wide << QPoint(300, 450) << QPoint(1400 - 16 - 420, 449 - 210);
        QTest::newRow("point on the right: window on the left")
            << wide << QPoint(1100, 450) << QPoint(16, 449 - 210);
        QTest::newRow("point right of the middle, high")
            << wide << QPoint(800, 100) << QPoint(16, 449 - 210);
        // Too narrow to stand beside it: below or above the point.
        const QRect narrow(0, 0, 500, 1000);
        // At 500 wide there is no room beside the point. The window is centred across, at x = 249
        // - 210 = 39. A point in the upper half puts it at the bottom, y = 1000 - 16 - 420 = 564;
        // a point in the lower half puts it at the top, at the margin of 16.
        QTest::newRow("narrow, point in the upper half: below")
            << narrow << QPoint(250, 450) << QPoint(249 - 210, 1000 - 16 - 420);
        QTest::newRow("narrow, point in the lower half: above")
            << narrow << QPoint(250, 520) << QPoint(249 - 210, 16);
    }
    void placeAsideLeavesThePoint()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, point);
        QFETCH(QPoint, expected);
        const QSize size(420, 420);
        const QPoint at = placeAside(area, size, point);
        QCOMPARE(at, expected);
        // Whatever the case, the window must neither cover the point nor leave the area.
        QVERIFY(!QRect(at, size).contains(point));
        QVERIFY(area.contains(QRect(at, size)));
    }

    // A view fitted beside a window over the map goes into the largest
    // band the window leaves free (margins: left, top, right, bottom).
    void uncoveredMargins_data()
    {
        QTest::addColumn<QRect>("cover");
        QTest::addColumn<QMargins>("expected");
        // The map: 1000 x 600 at (100, 200).
        QTest::newRow("apart: nothing hidden") << QRect(1200, 0, 300, 300) << QMargins();
        // The cover hides the map's top 350 px (200 to 550). That leaves 250 px below, but only 50
        // px on each side, so the view takes the band below.
        QTest::newRow("over the top: the band below")
            << QRect(150, 150, 900, 400) << QMargins(0, 350, 0, 0);
        // The cover hides the bottom 200 px (600 to 800), so the 400 px above are left.
        QTest::newRow("over the bottom: the band above")
            << QRect(100, 600, 1000, 300) << QMargins(0, 0, 0, 200);
        // The cover hides the map's right 400 px (700 to 1100), so the 600 px on the left are
        // left.
        QTest::newRow("on the right: the band on the left")
            << QRect(700, 100, 500, 800) << QMargins(0, 0, 400, 0);
        QTest::newRow("on the left: the band on the right")
            << QRect(0, 0, 400, 900) << QMargins(300, 0, 0, 0);
        // Every band left is 50 px wide or high, so no margins are given.
        QTest::newRow("nearly all: no band left") << QRect(150, 250, 900, 500) << QMargins();
    }
    void uncoveredMargins()
    {
        QFETCH(QRect, cover);
        QFETCH(QMargins, expected);
        // The global scope operator calls the free function rather than this slot of the same
        // name.
        QCOMPARE(::uncoveredMargins(QRect(100, 200, 1000, 600), cover), expected);
    }

    // At the window's least size no control of the strip runs into another
    // ("Pokaż" over the search edit).
    void stripFitsTheSmallestWindow()
    {
        // The window state is saved so it can be restored; with no state set, the resize to the
        // minimum size takes effect.
        const Qt::WindowStates states = Form1->windowState();
        Form1->setWindowState(Qt::WindowNoState);
        Form1->resize(Form1->minimumSize());
        QTRY_COMPARE(Form1->size(), Form1->minimumSize());
        // The map's tab is shown so that the strip is laid out at this size.
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
        QCoreApplication::processEvents();
        MapToolStrip *strip = Form1->MapTools1;
        QList<QWidget *> shown;
        for (QWidget *w : strip->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                shown << w;
        // At least ten visible controls must be found, so an empty list cannot pass.
        QVERIFY(shown.size() >= 10);
        // Each control must lie inside the strip, and each pair is checked for overlap, with both
        // names given on failure.
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(strip->rect().contains(shown[i]->geometry()),
                     qPrintable(shown[i]->objectName()));
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + QStringLiteral(" / ") +
                                    shown[j]->objectName()));
        }
        QVERIFY(strip->searchEdit()->width() >= 100);
        // Wide again, the kinds' buttons name their kinds.
        Form1->resize(1400, 900);
        // The layout follows the resize asynchronously, hence the wait for the text beside the
        // icons.
        QTRY_COMPARE(strip->kindButton(0)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        Form1->setWindowState(states);
    }

    void rightClickListsPartnersNearby()
    {
        MapToolStrip *strip = Form1->MapTools1;
        QList<QPointF> asked;
        // Instead of a dialog, the radius callback records the clicked point and answers 400 km.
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
        // The script centres the map on 52, 21 at zoom 8, then dispatches a right click at that
        // point's container position. In the recorded point, x holds the latitude and y the
        // longitude.
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(qAbs(asked.at(0).x() - 52.0) < 0.01 && qAbs(asked.at(0).y() - 21.0) < 0.01);
        QCOMPARE(shown.size(), 2);
        // The list runs nearest first: ALFA in Warszawa, then BETA in Gdańsk, both within 400 km;
        // ZERO has no position.
        QCOMPARE(shown.at(0).partner.code, QStringLiteral("ALFA"));
        QCOMPARE(shown.at(1).partner.code, QStringLiteral("BETA"));
        QVERIFY(shown.at(0).km < shown.at(1).km && shown.at(1).km < 400);
        // The circle's radius is in metres: 400 km is 400000.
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
        // The spy counts every position the page reports to the program.
        QSignalSpy moved(Form1->MapWindow()->bridge(), &webmap::PageBridge::markerMoved);
        questions.clear();
        dropAlfaAt(52.5, 200.0);
        // A drop inside the globe afterwards arrives, so the one before did not.
        answer = false;
        dropAlfaAt(52.4, 21.0);
        QTRY_COMPARE(moved.count(), 1);
        // Only the second drop was reported, and argument 2 is its longitude of 21.0. The drop at
        // longitude 200 never left the page.
        QCOMPARE(moved.at(0).at(2).toDouble(), 21.0);
        QCOMPARE(questions.size(), 1);
        // The answer is no, so ALFA goes back to where it was placed.
        QTRY_COMPARE(alfaOnPage(), placed);
        Form1->MapTools1->correctionButton()->setChecked(false);
    }

    // "Koloruj według": the fields of the database, the pins in the values'
    // colours, a legend of the values with their counts, and toggles that
    // hide a value on the map, in the radius list and in the list of the view.
    void colourByAField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("buttons");
        // BETA has the attribute "Transport" and ALFA has none. Each button shows its value with
        // the count of placed partners that have it.
        QTest::newRow("attribute")
            << QStringLiteral("Atrybut: Branża (BRANZA)")
            << QStringList{QStringLiteral("(brak) (1)"), QStringLiteral("Transport (1)")};
        QTest::newRow("group") << QStringLiteral("Grupa")
                               << QStringList{QStringLiteral("(brak) (1)"),
                                              QStringLiteral("A&&B (1)")};
    }
    void colourByAField()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, buttons);
        MapToolStrip *strip = Form1->MapTools1;
        QComboBox *box = strip->colourByBox();
        sink.clear();
        // The field list may still be filling, so the test waits for the field. Index 0 is always
        // the kinds.
        QTRY_VERIFY(box->findText(field) > 0);
        QCOMPARE(box->itemText(0), QStringLiteral("Rodzaj"));
        const int i = box->findText(field);
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated; the signal is emitted as a user's choice would
        // emit it.
        emit box->activated(i);
        QTRY_VERIFY(!strip->colouringBusy());
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join(QLatin1Char('\n'))));
        QStringList texts;
        for (QToolButton *b : strip->valueButtons())
            texts.append(b->text());
        QCOMPARE(texts, buttons);
        QVERIFY(strip->valueLegend()->isVisible());
        QVERIFY(strip->valueLegend()->title().startsWith(QStringLiteral("Kolory: ")));
        // BETA (the third marker) in the second value's colour.
        js(QStringLiteral("programMove(function(){map.setView([54.35205,18.64637],10,"
                          "{animate:false})}), true"));
        // BETA's icon source holds the second value's colour, percent-encoded, so it is decoded
        // before the search.
        const QString src = js(QStringLiteral("markerElement(2).src")).toString();
        QVERIFY2(QUrl::fromPercentEncoding(src.toUtf8()).contains(QLatin1String("#59a14f")),
                 qPrintable(src.left(60)));
        // Hidden: off the map, and out of the lists.
        strip->valueButtons().at(1)->click();
        QVERIFY(!strip->valueButtons().at(1)->isChecked());
        QCOMPARE(js(QStringLiteral("drawn.has('p2')")).toBool(), false);
        // BETA hidden by its value is also left out of the strip's other lists.
        webmap::MapPartner beta = *strip->directory().find(QStringLiteral("BETA"));
        QVERIFY(!strip->partnerShown(beta));
        // Two markers remain: ALFA and the office.
        QCOMPARE(js(QStringLiteral("shownMarkers().length")).toInt(), 2); // ALFA and the office
        strip->valueButtons().at(1)->click();
        QCOMPARE(js(QStringLiteral("drawn.has('p2')")).toBool(), true);
        // Back to the kinds.
        box->setCurrentIndex(0);
        emit box->activated(0);
        QTRY_VERIFY(!strip->valueLegend()->isVisible());
        // Back on the kinds, BETA's icon returns to its kind's orange pin.
        QCOMPARE(js(QStringLiteral("markerElement(2).src")).toString(),
                 QStringLiteral("qrc:/zorvik/map/icons/pin_orange.svg"));
    }

    // The list beside the map: the partners of the view, following its moves;
    // a click opens the info window, a selection rings the pins, the list
    // can be saved.
    void listOfThePartnersInView()
    {
        MapToolStrip *strip = Form1->MapTools1;
        MapPartnersPanel *panel = Form1->MapList1;
        strip->listButton()->setChecked(true);
        QVERIFY(panel->isVisible());
        // The panel stands to the right of the map's browser, not over it.
        QVERIFY(panel->geometry().left() >= Form1->WebBrowser1->geometry().right());
        js(QStringLiteral("programMove(function(){map.setView([53.3,19.8],6,{animate:false})}), "
                          "true"));
        // The list follows the view's moves asynchronously. This view holds ALFA and BETA.
        QTRY_COMPARE(panel->model()->total(), 2);
        QCOMPARE(panel->header()->text(), QStringLiteral("Kontrahenci w widoku: 2"));
        js(QStringLiteral("programMove(function(){map.setView([54.35,18.65],10,{animate:false})}),"
                          " true"));
        QTRY_COMPARE(panel->model()->total(), 1);
        // Column 0 holds the code, 2 the city and 3 the kind.
        QCOMPARE(panel->model()->data(panel->model()->index(0, 0)).toString(),
                 QStringLiteral("BETA"));
        QCOMPARE(panel->model()->data(panel->model()->index(0, 2)).toString(),
                 QStringLiteral("Gdańsk"));
        QCOMPARE(panel->model()->data(panel->model()->index(0, 3)).toString(),
                 QStringLiteral("Konkurencja"));
        js(QStringLiteral("map.closePopup(), true"));
        const QRect row = panel->table()->visualRect(panel->model()->index(0, 1));
        // A click on the name cell of BETA's row opens its info window.
        QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_VERIFY(js(QStringLiteral("infowindow.isOpen()")).toBool());
        QVERIFY(js(QStringLiteral("infowindow.getContent()"))
                    .toString()
                    .contains(QLatin1String("BETA")));
        // The selected row rings one marker, index 2, which is BETA's.
        QTRY_COMPARE(js(QStringLiteral("highlighted.length")).toInt(), 1);
        QCOMPARE(js(QStringLiteral("highlighted[0]")).toInt(), 2);
        const QString file = testsupport::tempDir() + QStringLiteral("/widok.csv");
        QVERIFY(panel->exportTo(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(f.readAll());
        QVERIFY(csv.contains(QStringLiteral("Kod;Nazwa;Miasto;Rodzaj")));
        QVERIFY(csv.contains(QStringLiteral("BETA;Beta;Gdańsk;Konkurencja")));
        // A hidden kind leaves the list.
        strip->kindButton(1)->click();
        QCOMPARE(panel->model()->total(), 0);
        strip->kindButton(1)->click();
        QCOMPARE(panel->model()->total(), 1);
        strip->listButton()->setChecked(false);
        QVERIFY(!panel->isVisible());
    }

    // A kind shown looks pressed, a hidden one faded: their pictures differ
    // in colour, not only in a frame.
    void kindTogglesLookPressedOrNot()
    {
        QToolButton *b = Form1->MapTools1->kindButton(0);
        // Averages each channel over all pixels. n is at least 1, so an empty image gives black
        // rather than a division by zero.
        const auto meanColour = [](const QImage &image) {
            qint64 r = 0, g = 0, bl = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    r += qRed(p), g += qGreen(p), bl += qBlue(p);
                }
            const qint64 n = qMax<qint64>(1, qint64(image.width()) * image.height());
            return QColor(int(r / n), int(g / n), int(bl / n));
        };
        QVERIFY(b->isChecked());
        const QColor on = meanColour(b->grab().toImage());
        b->click();
        const QColor off = meanColour(b->grab().toImage());
        b->click();
        QVERIFY(b->isChecked());
        // The sum of the channel differences must exceed 60. A change of frame alone shifts the
        // mean too little to pass.
        const int difference = qAbs(on.red() - off.red()) + qAbs(on.green() - off.green()) +
                               qAbs(on.blue() - off.blue());
        QVERIFY2(difference > 60, qPrintable(QStringLiteral("%1 %2").arg(on.name(), off.name())));
    }

    // The legend leaves out the counts of the kinds hidden.
    void legendHidesCountsOfHiddenKinds()
    {
        auto *red = Form1->GroupBox6->findChild<QLabel *>(QStringLiteral("LegendLabel7"));
        Form1->MapTools1->kindButton(0)->click();
        // A hidden kind shows "(ukryci)" in place of its count, and the count returns when the
        // kind is shown again.
        QCOMPARE(red->text(), QStringLiteral("Odbiorca (ukryci)"));
        Form1->MapTools1->kindButton(0)->click();
        QCOMPARE(red->text(), QStringLiteral("Odbiorca (1)"));
        // Every other state of a pin has its entry.
        for (const char *entry : {"approximate", "office", "group", "selected"})
            QVERIFY(Form1->GroupBox6->findChild<QLabel *>(
                QStringLiteral("LegendText_%1").arg(QLatin1String(entry))));
    }
};

QTEST_MAIN(TestMapToolStrip)
#include "test_maptoolstrip.moc"
