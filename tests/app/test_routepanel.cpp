// The "Trasa" panel on real widgets, and its plan drawn in the real map page.

#include "map/MapTools.h"
#include "map/PageChannel.h"
#include "map/ScriptText.h"
#include "route/RouteExport.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "ui/Messages.h"
#include "windows/NearbyDialog.h"
#include "windows/RoutePanel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace
{

// Builds a test partner: the id is i as text, the code is zero-padded to two digits (7 gives
// "K07"), and the name contains markup so tests can check it is shown as plain text.
webmap::MapPartner partner(int i, double lat, double lng, int marker = 0)
{
    webmap::MapPartner p;
    p.id = QString::number(i);
    p.code = QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0'));
    p.name = QStringLiteral("Firma <b>%1</b>").arg(i);
    p.address = QStringLiteral("ul. Długa %1, 30-001 Kraków").arg(i);
    p.lat = lat;
    p.lng = lng;
    p.markerIndex = marker;
    return p;
}

void addRing(RoutePanel &panel, int count)
{
    for (int i = 0; i < count; ++i) {
        // Spreads the partners round an ellipse of ±0.05° latitude and ±0.08° longitude about
        // 50.06, 19.94. For count 14, step i takes angle (i*5)%14 of 14 parts: 0, 5, 10, 1…, so
        // the order of adding is not the order round the ring.
        const double a = 2 * std::acos(-1.0) * ((i * 5) % count) / count;
        panel.addPartner(partner(i + 1, 50.06 + 0.05 * std::sin(a), 19.94 + 0.08 * std::cos(a), i));
    }
}

// Flattens the tree, day heading by day heading, into the column-0 texts of the stops, such as "1.
// K03".
QStringList stopTexts(QTreeWidget *tree)
{
    QStringList out;
    for (int d = 0; d < tree->topLevelItemCount(); ++d)
        for (int i = 0; i < tree->topLevelItem(d)->childCount(); ++i)
            out.append(tree->topLevelItem(d)->child(i)->text(0));
    return out;
}

// Polls until the list is no longer busy; returns false after 20000 ms.
bool waitIdle(RoutePanel &panel)
{
    return maptest::waitFor([&] { return !panel.list().busy(); }, 20000);
}

} // namespace

class RoutePanelTest : public QObject
{
    Q_OBJECT
  private slots:
    // Clears recorded messages so each test counts only its own.
    void init() { m_sink.clear(); }
    void addsFromTheMapOnce();
    void fullPlanSaidOncePerBurst();
    void arrangeFillsTheList();
    void keyboardMovesAndRemoves();
    void dropTargets_data();
    void dropTargets();
    void exportAndOpen();
    void drawnInTheMapPage();
    void startAddressFoundOffTheThread();
    void radiusListAddsSelectedOrAll();
    void shapeSelectionReportsShownPins();

  private:
    ui::RecordingSink m_sink;
    // Declared after m_sink, so m_sink is constructed before m_scoped and destroyed after it.
    ui::ScopedSink m_scoped{&m_sink};
};

void RoutePanelTest::addsFromTheMapOnce()
{
    RoutePanel panel;
    panel.addPartner(partner(1, 50.06, 19.94));
    // Adding the same partner twice keeps one stop and raises no message.
    panel.addPartner(partner(1, 50.06, 19.94));
    QCOMPARE(panel.list().count(), 1);
    QVERIFY(m_sink.messages.isEmpty());
    // A partner with marker index -1 is refused, with one message naming its code "K02".
    panel.addPartner(partner(2, 0, 0, -1));
    QCOMPARE(panel.list().count(), 1);
    QCOMPARE(m_sink.messages.size(), 1);
    QVERIFY(m_sink.messages.first().contains(QStringLiteral("K02")));
    QCOMPARE(panel.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *stop = panel.tree()->topLevelItem(0)->child(0);
    // Partner texts are shown as text, never as markup.
    QCOMPARE(stop->text(1), QStringLiteral("Firma <b>1</b>, ul. Długa 1, 30-001 Kraków"));
    // The first stop's time column reads "08:00".
    QCOMPARE(stop->text(2), QStringLiteral("08:00"));
}

// A lasso over more pins than the plan takes adds them one by one: the full
// plan is said once for them, and again for a later click.
void RoutePanelTest::fullPlanSaidOncePerBurst()
{
    RoutePanel panel;
    QList<route::RouteStop> stops;
    for (int i = 0; i < route::RouteList::maxStops; ++i) {
        route::RouteStop s;
        s.code = QStringLiteral("S%1").arg(i);
        s.lat = 49.5 + 0.001 * i;
        s.lon = 20.0;
        stops.append(s);
    }
    // addAll returns the number of stops it added, here exactly maxStops.
    QCOMPARE(panel.list().addAll(stops), route::RouteList::maxStops);
    for (int i = 1; i <= 3; ++i)
        panel.addPartner(partner(i, 50.06, 19.94 + 0.01 * i, i));
    QCOMPARE(panel.list().count(), route::RouteList::maxStops);
    QCOMPARE(m_sink.messages.size(), 1);
    // The three refused adds produce a single message, and it contains "500".
    QVERIFY2(m_sink.messages.first().contains(QStringLiteral("500")),
             qPrintable(m_sink.messages.first()));
    // Handling pending events ends the burst, so the next refused add is reported again.
    QCoreApplication::processEvents();
    panel.addPartner(partner(4, 50.06, 19.99, 4));
    QCOMPARE(m_sink.messages.size(), 2);
}

void RoutePanelTest::arrangeFillsTheList()
{
    RoutePanel panel;
    route::RouteSettings settings;
    settings.start = QStringLiteral("50.06,19.94");
    settings.budgetMs = 30;
    panel.setSettings(settings);
    addRing(panel, 14);
    QVERIFY(panel.arrangeButton()->isEnabled());
    // The click starts arranging in the background: the list is busy at once and the button turns
    // into "Przerwij" until the work ends.
    QTest::mouseClick(panel.arrangeButton(), Qt::LeftButton);
    QVERIFY(panel.list().busy());
    QCOMPARE(panel.arrangeButton()->text(), QStringLiteral("Przerwij"));
    QVERIFY(waitIdle(panel));
    QCOMPARE(panel.arrangeButton()->text(), QStringLiteral("Ułóż trasę"));
    QVERIFY(panel.list().arranged());
    const route::RoutePlan &plan = panel.list().plan();
    // Expected texts are rebuilt from the plan, with numbering restarting at 1 for each day.
    QStringList expected;
    for (const route::RouteDay &d : plan.days)
        for (int i = 0; i < d.stops.size(); ++i)
            expected.append(QStringLiteral("%1. %2").arg(i + 1).arg(d.stops[i].stop.code));
    QCOMPARE(stopTexts(panel.tree()), expected);
    QVERIFY2(panel.tree()->topLevelItem(0)->text(0).startsWith(QStringLiteral("Dzień 1: wizyt ")),
             qPrintable(panel.tree()->topLevelItem(0)->text(0)));
    QVERIFY2(panel.totalsLabel()->text().startsWith(
                 QStringLiteral("Razem: wizyt 14, dni %1, ").arg(plan.days.size())),
             qPrintable(panel.totalsLabel()->text()));
    QVERIFY(!panel.noticeLabel()->isVisibleTo(&panel));
}

void RoutePanelTest::keyboardMovesAndRemoves()
{
    RoutePanel panel;
    addRing(panel, 4);
    panel.show();
    RouteTree *tree = panel.tree();
    QTreeWidgetItem *first = tree->topLevelItem(0)->child(0);
    // The code is the text after the first space, e.g. "K01" from "1. K01".
    const QString code = first->text(0).section(QLatin1Char(' '), 1);
    tree->setCurrentItem(first);
    tree->setFocus();
    // Alt+Down moves the current stop one place down, and the list then counts as not arranged.
    QTest::keyClick(tree, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(panel.list().plan().days[0].stops[1].stop.code, code);
    QVERIFY(!panel.list().arranged());
    // The times follow the new order.
    const auto &stops = panel.list().plan().days[0].stops;
    QVERIFY(stops[1].arrivalSec > stops[0].departureSec);
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    // Row 1 now holds the moved stop, so Delete removes that partner.
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(panel.list().count(), 3);
    QVERIFY(!panel.list().contains(code));
}

void RoutePanelTest::dropTargets_data()
{
    QTest::addColumn<int>("targetDay");
    QTest::addColumn<int>("targetIndex"); // -1 a heading, -2 no item
    QTest::addColumn<bool>("above");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("index");
    // Only the above flag is passed, so "on" and "below" are the same input.
    const bool above = true, below = false, on = false;
    QTest::newRow("above a stop") << 1 << 2 << above << 1 << 2;
    QTest::newRow("below a stop") << 1 << 2 << below << 1 << 3;
    QTest::newRow("on a stop") << 0 << 0 << on << 0 << 1;
    QTest::newRow("on a heading") << 1 << -1 << on << 1 << 0;
    QTest::newRow("above a heading: end of the day before")
        << 1 << -1 << above << 0 << std::numeric_limits<int>::max();
    QTest::newRow("above the first heading") << 0 << -1 << above << 0 << 0;
    // No item under the drop means the end of the last of the three days.
    QTest::newRow("below everything") << 0 << -2 << on << 2 << std::numeric_limits<int>::max();
}

void RoutePanelTest::dropTargets()
{
    QFETCH(int, targetDay);
    QFETCH(int, targetIndex);
    QFETCH(bool, above);
    QFETCH(int, day);
    QFETCH(int, index);
    QTreeWidgetItem item;
    // The day and the stop index go in the two item roles that dropTarget reads.
    item.setData(0, Qt::UserRole, targetDay);
    item.setData(0, Qt::UserRole + 1, targetIndex);
    int d = -1, i = -1;
    // The 3 is the number of days the drop is resolved against.
    QVERIFY(RouteTree::dropTarget(targetIndex == -2 ? nullptr : &item, above, 3, &d, &i));
    QCOMPARE(d, day);
    QCOMPARE(i, index);
}

void RoutePanelTest::exportAndOpen()
{
    QTemporaryDir dir;
    RoutePanel panel;
    addRing(panel, 5);
    const QString json = dir.filePath(QStringLiteral("plan.json"));
    // The same path is given for both saving and opening, so the export is read back.
    panel.askFile = [&](bool save) { return save ? json : json; };
    panel.exportPlan();
    QVERIFY(QFile::exists(json));
    const QStringList before = stopTexts(panel.tree());
    panel.clearAll();
    QCOMPARE(panel.tree()->topLevelItemCount(), 0);
    panel.openPlan();
    QCOMPARE(stopTexts(panel.tree()), before);
    QVERIFY(m_sink.messages.isEmpty());
    // Not a plan: it says so and the list stays.
    const QString other = dir.filePath(QStringLiteral("inny.json"));
    QFile f(other);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A GeoJSON collection that is not a plan: openPlan must report it by file name and leave the
    // tree unchanged.
    f.write("{\"type\":\"FeatureCollection\"}");
    f.close();
    panel.askFile = [&](bool) { return other; };
    panel.openPlan();
    QCOMPARE(m_sink.messages.size(), 1);
    QVERIFY(m_sink.messages.first().contains(QStringLiteral("inny.json")));
    QCOMPARE(stopTexts(panel.tree()), before);
}

void RoutePanelTest::drawnInTheMapPage()
{
    QWebEngineView view;
    view.resize(800, 600);
    webmap::MapSettings settings;
    settings.tileUrl = QStringLiteral("offline");
    webmap::WebMapPage *page = maptest::showMapPage(&view, settings);
    view.show();
    RoutePanel panel;
    panel.setMapPage(page);
    route::RouteSettings rs;
    rs.start = QStringLiteral("50.06,19.94");
    // Two-hour days make six stops spread over at least two days.
    rs.dayHours = 2;
    rs.budgetMs = 30;
    panel.setSettings(rs);
    addRing(panel, 6);
    QVERIFY(waitIdle(panel));
    auto drawn = [page] { return page->evaluate(QStringLiteral("routeStopCount()")).toInt(); };
    QVERIFY(maptest::waitFor([&] { return drawn() == 6; }));
    panel.arrange();
    QVERIFY(waitIdle(panel));
    QVERIFY(panel.list().plan().days.size() >= 2);
    QVERIFY(maptest::waitFor([&] { return drawn() == 6; }));
    // A line per day.
    const int lines =
        page->evaluate(QStringLiteral("(function(){var n=0;routeLayer.eachLayer(function(l){"
                                      "if(l instanceof L.Polyline)n++;});return n;})()"))
            .toInt();
    QCOMPARE(lines, panel.list().plan().days.size());
    // A code with quotes and markup travels as data.
    panel.clearAll();
    webmap::MapPartner odd = partner(7, 50.1, 19.9);
    // The code contains a quote, a closing script tag, a double quote and U+2028, all of which
    // would break a script string literal; the marker title must read back unchanged.
    odd.code = QStringLiteral("X'</script>\"\u2028");
    panel.addPartner(odd);
    QVERIFY(maptest::waitFor([&] { return drawn() == 1; }));
    // Skips the "Start" marker and returns the title of the stop marker.
    QCOMPARE(page
                 ->evaluate(QStringLiteral(
                     "(function(){var t='';routeLayer.eachLayer(function(l){"
                     "if(l instanceof L.Marker&&l.options.title!=='Start')t=l.options.title;});"
                     "return t;})()"))
                 .toString(),
             odd.code);
    panel.clearAll();
    QVERIFY(maptest::waitFor([&] { return drawn() == 0; }));
}

void RoutePanelTest::startAddressFoundOffTheThread()
{
    testsupport::GeocoderServer geocoder;
    QVERIFY(geocoder.start());
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache.sqlite"));
    // The 300 delays the answer, so setSettings can be seen returning before it arrives.
    geocoder.setFound(QStringLiteral("Rynek 1, Kraków"), QStringLiteral("50.0617"),
                      QStringLiteral("19.9373"), 300);
    RoutePanel panel;
    route::RouteSettings settings;
    settings.start = QStringLiteral("Rynek 1, Kraków");
    panel.setSettings(settings, geocoder.url(), cache);
    QVERIFY(!panel.list().hasStart()); // the window did not wait for the answer
    QVERIFY(maptest::waitFor([&] { return panel.list().hasStart(); }, 10000));
    QCOMPARE(panel.list().plan().startLabel, QStringLiteral("Rynek 1, Kraków"));
    QVERIFY(panel.endsLabel()->text().startsWith(QStringLiteral("Start: Rynek 1, Kraków")));

    RoutePanel other;
    // An address with no answer still appears in the label, but the list gets no start.
    settings.start = QStringLiteral("Nibylandia 7");
    other.setSettings(settings, geocoder.url(), cache);
    QVERIFY(maptest::waitFor(
        [&] { return other.endsLabel()->text().contains(QStringLiteral("Nibylandia 7")); }, 10000));
    QVERIFY(!other.list().hasStart());
}

void RoutePanelTest::radiusListAddsSelectedOrAll()
{
    QList<webmap::NearbyPartner> near;
    for (int i = 1; i <= 3; ++i)
        near.append({partner(i, 50 + i * 0.01, 19.9, i), i * 1.5});
    NearbyDialog dialog(near, 10);
    RoutePanel panel;
    connect(&dialog, &NearbyDialog::addToRoute, &panel,
            [&panel](const QList<webmap::MapPartner> &list) {
                for (const webmap::MapPartner &p : list)
                    panel.addPartner(p);
            });
    QVERIFY(!dialog.addSelectedButton()->isEnabled());
    // Selecting row 1 enables the button and adds only K02.
    dialog.table()->selectRow(1);
    QVERIFY(dialog.addSelectedButton()->isEnabled());
    QTest::mouseClick(dialog.addSelectedButton(), Qt::LeftButton);
    QCOMPARE(stopTexts(panel.tree()), QStringList{QStringLiteral("1. K02")});
    // Adding all also offers K02 again; the duplicate is dropped silently, which leaves three
    // stops and no messages.
    QTest::mouseClick(dialog.addAllButton(), Qt::LeftButton);
    QCOMPARE(panel.list().count(), 3);
    QCOMPARE(m_sink.messages, QStringList());
}

void RoutePanelTest::shapeSelectionReportsShownPins()
{
    QWebEngineView view;
    view.resize(800, 600);
    webmap::MapSettings settings;
    settings.tileUrl = QStringLiteral("offline");
    webmap::WebMapPage *page = maptest::showMapPage(&view, settings);
    view.show();
    // Four pins: two customers and a competitor inside the square, one
    // customer outside it.
    const struct {
        double lat, lng;
        int code;
    } pins[] = {{50.05, 19.95, 0}, {50.06, 19.96, 1}, {50.07, 19.93, 2}, {50.5, 20.5, 0}};
    for (const auto &p : pins)
        maptest::runScript(webmap::codeAddress3Call(
            QStringLiteral("a"), QStringLiteral("x"), QString::number(p.lat, 'f', 6),
            QString::number(p.lng, 'f', 6), QString::number(p.code), webmap::ColorToHtml(1)));
    page->evaluate(QStringLiteral("placeMarkersNow()"));
    QSignalSpy selected(page->bridge(), &webmap::PageBridge::shapeSelected);
    const QString square = QStringLiteral("[[50.0,19.9],[50.1,19.9],[50.1,20.0],[50.0,20.0]]");
    // The square spans latitudes 50.0–50.1 and longitudes 19.9–20.0, so the first three pins are
    // inside and 50.5, 20.5 is not.
    QCOMPARE(page->evaluate(QStringLiteral("finishShapeSelection(%1)").arg(square)).toInt(), 3);
    // (the answer may come while evaluate() waits)
    QTRY_COMPARE_WITH_TIMEOUT(selected.count(), 1, 10000);
    // Indices are sorted because their order is not fixed; the second signal argument false means
    // the selection was not cancelled.
    QList<int> indices = selected.last().at(0).value<QList<int>>();
    std::sort(indices.begin(), indices.end());
    QCOMPARE(indices, QList<int>({0, 1, 2}));
    QCOMPARE(selected.last().at(1).toBool(), false);
    // Hidden kinds stay out.
    page->evaluate(QStringLiteral("setKindShown(1,false)"));
    // Hiding kind 1 leaves two pins in the same square.
    QCOMPARE(page->evaluate(QStringLiteral("markersInPolygon(%1).length").arg(square)).toInt(), 2);
    // Esc while drawing cancels: nothing picked.
    QVERIFY(page->evaluate(QStringLiteral("startShapeSelection('lasso')")).toBool());
    page->evaluate(
        QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape'}))"));
    QTRY_COMPARE_WITH_TIMEOUT(selected.count(), 2, 10000);
    QCOMPARE(selected.last().at(1).toBool(), true);
    QVERIFY(selected.last().at(0).value<QList<int>>().isEmpty());
    // After Esc no shape selection remains active.
    QVERIFY(!page->evaluate(QStringLiteral("shapeSelection !== null")).toBool());
}

MAP_TEST_MAIN(RoutePanelTest)
#include "test_routepanel.moc"
