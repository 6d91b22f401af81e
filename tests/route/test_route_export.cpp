/*
 * Tests the plan export functions against one shared two-day plan that initTestCase builds and
 * checks before any other slot reads m_plan. The slots cover choosing a format by file extension,
 * GPX read back with an XML reader and, when gpsbabel is installed, by that tool. They also cover
 * semicolon CSV with a byte-order mark, a JSON save-and-open round trip and the inputs it refuses,
 * one PDF page per day, refusing an unknown extension and the rendered page preview. The stop
 * names carry markup, a formula and a semicolon, so escaping and quoting are exercised in every
 * format.
 */
#include "route/RouteExport.h"
#include "route/RoutePlanner.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

using namespace route;

namespace
{

// A two-day plan with awkward texts: Polish letters, markup, a formula, a
// semicolon.
RoutePlan twoDayPlan()
{
    RouteRequest r;
    r.hasStart = true;
    r.start = GeoPoint{51.7592, 19.4560};
    r.startLabel = QStringLiteral("Biuro");
    // An hour per visit in a five-hour day leaves room for only a few stops a day; initTestCase
    // relies on these settings giving exactly two days for the eight stops.
    r.settings.visitMinutes = 60;
    r.settings.dayHours = 5;
    r.settings.budgetMs = 20;
    const QStringList names = {QStringLiteral("Zakład <Łódź> & syn"), QStringLiteral("=SUMA(A1)"),
                               QStringLiteral("Hurtownia; „Pod Dębem”"), QStringLiteral("Sklep")};
    for (int i = 0; i < 8; ++i) {
        RouteStop s;
        s.id = QString::number(i + 1);
        // Only the fourth stop gets a code with a leading minus, so the CSV test can check that
        // such a cell is prefixed with an apostrophe like a formula.
        s.code = i == 3 ? QStringLiteral("-K4") : QStringLiteral("K%1").arg(i + 1);
        // Names cycle with i % 4, so each of the four texts is used by two stops, for example
        // stops 1 and 5.
        s.name = names[i % names.size()];
        s.address = QStringLiteral("ul. Źródlana %1, 90-001 Łódź").arg(i + 1);
        // The points stay within 0.05° of latitude around 51.7592, so between about 51.71 and
        // 51.81, which is what the 51 to 52 check on route points in gpxReadBack expects.
        s.lat = 51.7592 + 0.05 * std::sin(i);
        s.lon = 19.4560 + 0.08 * std::cos(i);
        r.stops.append(s);
    }
    return planRoute(r);
}

} // namespace

class TestRouteExport : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void formatByExtension_data();
    void formatByExtension();
    void gpxReadBack();
    void gpxByGpsbabel();
    void csvColumnsAndCells();
    void jsonSavedAndOpened();
    void jsonRefused_data();
    void jsonRefused();
    void pdfPagePerDay();
    void unknownExtensionRefused();
    void pagePreviewDrawsTheDay();

  private:
    RoutePlan m_plan;
};

void TestRouteExport::initTestCase()
{
    m_plan = twoDayPlan();
    // Every later slot indexes days[0] and days[1], so the plan must have exactly two days and all
    // eight stops.
    QCOMPARE(m_plan.days.size(), 2);
    QCOMPARE(m_plan.stopCount(), 8);
}

void TestRouteExport::formatByExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    // Matching ignores letter case (".GPX", ".Pdf") and any directory before the file name.
    QTest::newRow("gpx") << "a/trasa.GPX" << int(PlanFormat::Gpx);
    QTest::newRow("csv") << "trasa.csv" << int(PlanFormat::Csv);
    QTest::newRow("pdf") << "trasa.Pdf" << int(PlanFormat::Pdf);
    QTest::newRow("json") << "trasa.json" << int(PlanFormat::Json);
    // An extension that is not a plan format, or no extension at all, gives Unknown.
    QTest::newRow("kml") << "trasa.kml" << int(PlanFormat::Unknown);
    QTest::newRow("none") << "trasa" << int(PlanFormat::Unknown);
}

void TestRouteExport::formatByExtension()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    QCOMPARE(int(planFormatOf(path)), format);
}

void TestRouteExport::gpxReadBack()
{
    const QByteArray gpx = planGpx(m_plan);
    QXmlStreamReader xml(gpx);
    int wpts = 0, rtes = 0;
    QList<QStringList> routeNames;
    QStringList wptDescs;
    // Remembers the last wpt, rte or rtept opened, so a later name or desc can be attributed to
    // it; name and desc elements met in any other context are ignored.
    QString element;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("gpx")) {
                QCOMPARE(xml.namespaceUri(), QLatin1String("http://www.topografix.com/GPX/1/1"));
                QCOMPARE(xml.attributes().value(QStringLiteral("version")), QLatin1String("1.1"));
            } else if (xml.name() == QLatin1String("wpt")) {
                ++wpts;
                element = QStringLiteral("wpt");
            } else if (xml.name() == QLatin1String("rte")) {
                ++rtes;
                // Each route starts a fresh name list, so routeNames[d] ends up holding day d's
                // route point names in document order.
                routeNames.append(QStringList());
                element = QStringLiteral("rte");
            } else if (xml.name() == QLatin1String("rtept")) {
                element = QStringLiteral("rtept");
                const double lat = xml.attributes().value(QStringLiteral("lat")).toDouble();
                // Every route point's latitude must fall in the band the test plan was built in.
                QVERIFY(lat > 51 && lat < 52);
            } else if (xml.name() == QLatin1String("name") && element == QLatin1String("rtept")) {
                routeNames.last().append(xml.readElementText());
            } else if (xml.name() == QLatin1String("desc") && element == QLatin1String("wpt")) {
                wptDescs.append(xml.readElementText());
            }
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // One waypoint per stop and one route per day.
    QCOMPARE(wpts, 8);
    QCOMPARE(rtes, 2);
    for (int d = 0; d < 2; ++d) {
        // Each day's route reads START, then the stop codes in planned order, then POWRÓT; a day
        // of 4 stops gives 6 names.
        QStringList expected{QStringLiteral("START")};
        for (const PlannedStop &p : m_plan.days[d].stops)
            expected.append(p.stop.code);
        expected.append(QStringLiteral("POWRÓT"));
        QCOMPARE(routeNames[d], expected);
    }
    const PlannedStop &first = m_plan.days[0].stops[0];
    // A waypoint description joins the name, the address and "przyjazd" with the arrival clock
    // text, separated by commas.
    QVERIFY(wptDescs.contains(first.stop.name + QStringLiteral(", ") + first.stop.address +
                              QStringLiteral(", przyjazd ") + clockText(first.arrivalSec)));
    // readElementText returns unescaped text, so finding the raw "<Łódź> &" shows the writer
    // escaped it as text instead of breaking the XML, which would also fail the hasError check.
    QVERIFY(wptDescs.join(QString()).contains(QStringLiteral("Zakład <Łódź> & syn")));
}

void TestRouteExport::gpxByGpsbabel()
{
    const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    // Skipped, not failed, on machines without the tool.
    if (gpsbabel.isEmpty())
        QSKIP("gpsbabel is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trasa.gpx"));
    QString error;
    QVERIFY2(writePlanFile(m_plan, path, &error), qPrintable(error));
    // gpsbabel reads the file as GPX and writes its routes' points as CSV.
    QProcess p;
    // -F - sends gpsbabel's output to standard output, which is read back below.
    p.start(gpsbabel, {QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("gpx"),
                       QStringLiteral("-f"), path, QStringLiteral("-o"), QStringLiteral("unicsv"),
                       QStringLiteral("-F"), QStringLiteral("-")});
    // Waits up to 30 seconds for the tool to finish.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header and one line per route point: two routes of the stops plus
    // start and return each.
    QCOMPARE(lines.size(), 1 + 8 + 4);
    // The last stop of the second day must appear, so the second route was read in full.
    QVERIFY(out.contains(m_plan.days[1].stops.last().stop.code));
}

void TestRouteExport::csvColumnsAndCells()
{
    const QByteArray csv = planCsv(m_plan);
    // The file starts with the three-byte UTF-8 byte-order mark, which is cut off before decoding
    // the text.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines =
        QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A header row plus one row per stop: 1 + 8.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[0],
             QStringLiteral("Dzień;Lp.;Kod;Nazwa;Adres;Przyjazd;Wyjazd;Km od poprzedniego"));
    const PlannedStop &p = m_plan.days[0].stops[0];
    // A row begins with the day number and the 1-based position in the day, then the code.
    QVERIFY2(lines[1].startsWith(QStringLiteral("1;1;") + p.stop.code + QLatin1Char(';')),
             qPrintable(lines[1]));
    QVERIFY(lines[1].contains(QLatin1Char(';') + clockText(p.arrivalSec) + QLatin1Char(';') +
                              clockText(p.departureSec) + QLatin1Char(';')));
    // Kilometres are the last column with one decimal and a decimal comma; 3.46 km gives "3,5".
    QVERIFY(lines[1].endsWith(QString::number(p.kmFromPrevious, 'f', 1).replace('.', ',')));
    // Formula cells get an apostrophe, a semicolon is quoted.
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QStringLiteral(";'=SUMA(A1);")));
    // A code starting with a minus is prefixed with an apostrophe just like a formula.
    QVERIFY(all.contains(QStringLiteral(";'-K4;")));
    // A cell containing the separator is wrapped in double quotes.
    QVERIFY(all.contains(QStringLiteral("\"Hurtownia; „Pod Dębem”\"")));
    // The rows run through the days in order, so the last row belongs to day 2.
    QVERIFY(lines.last().startsWith(QStringLiteral("2;")));
}

void TestRouteExport::jsonSavedAndOpened()
{
    RoutePlan opened;
    QString error;
    // Writes the plan to JSON and reads it straight back into an empty plan.
    QVERIFY2(readPlanJson(planJson(m_plan), &opened, &error), qPrintable(error));
    QCOMPARE(opened.days.size(), m_plan.days.size());
    QCOMPARE(opened.startLabel, QStringLiteral("Biuro"));
    QCOMPARE(opened.start, m_plan.start);
    for (int d = 0; d < opened.days.size(); ++d) {
        QCOMPARE(opened.days[d].stops.size(), m_plan.days[d].stops.size());
        QCOMPARE(opened.days[d].endSec, m_plan.days[d].endSec);
        for (int i = 0; i < opened.days[d].stops.size(); ++i) {
            const PlannedStop &a = opened.days[d].stops[i], &b = m_plan.days[d].stops[i];
            QCOMPARE(a.stop.code, b.stop.code);
            QCOMPARE(a.stop.name, b.stop.name);
            QCOMPARE(a.stop.address, b.stop.address);
            QCOMPARE(a.arrivalSec, b.arrivalSec);
            QCOMPARE(a.departureSec, b.departureSec);
        }
    }
    // The summary text, built from the whole plan, must also match.
    QCOMPARE(planSummary(opened), planSummary(m_plan));
    // Re-timed from its own great-circle matrix the opened plan gives the
    // same times (it was planned that way).
    RoutePlan retimed = opened;
    timePlan(retimed);
    for (int d = 0; d < opened.days.size(); ++d)
        QCOMPARE(retimed.days[d].endSec, opened.days[d].endSec);
}

void TestRouteExport::jsonRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    // The rows cover text that is not JSON, JSON without the plan format, a version the reader
    // refuses, and a well-formed header whose stop lacks a code.
    QTest::newRow("not json") << QByteArray("<gpx/>");
    QTest::newRow("other json") << QByteArray("{\"type\":\"FeatureCollection\"}");
    QTest::newRow("newer") << QByteArray("{\"format\":\"zorvik-trasa\",\"version\":7}");
    QTest::newRow("stop without code") << QByteArray(
        "{\"format\":\"zorvik-trasa\",\"version\":1,\"days\":[{\"stops\":[{\"lat\":1}]}]}");
}

void TestRouteExport::jsonRefused()
{
    QFETCH(QByteArray, data);
    // Starts from a full copy, so a refused read can be shown to leave the target plan as it was.
    RoutePlan plan = m_plan;
    QString error;
    QVERIFY(!readPlanJson(data, &plan, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(plan.stopCount(), m_plan.stopCount()); // untouched
}

void TestRouteExport::pdfPagePerDay()
{
    const QByteArray pdf = planPdf(m_plan);
    QVERIFY(pdf.startsWith("%PDF-"));
    // Matches "/Type /Page" but not "/Type /Pages" because of [^s], so only page objects are
    // counted. Latin-1 decoding maps every byte to one character, so the binary file can be
    // scanned.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    // Two days give two pages.
    QCOMPARE(QString::fromLatin1(pdf).count(page), 2);
}

void TestRouteExport::unknownExtensionRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trasa.kml"));
    QString error;
    // A .kml name is refused before writing: the error names the file and no file is created.
    QVERIFY(!writePlanFile(m_plan, path, &error));
    QVERIFY(error.contains(QStringLiteral("trasa.kml")));
    QVERIFY(!QFile::exists(path));
}

void TestRouteExport::pagePreviewDrawsTheDay()
{
    // Renders day 0 at a width of 600 pixels; the height is chosen by planPagePreview.
    const QImage page = planPagePreview(m_plan, 0, 600);
    QCOMPARE(page.width(), 600);
    // Something drawn in the heading, the picture (the day's line in blue)
    // and the list; nothing for a day that is not there.
    auto inked = [](const QImage &image, int top, int bottom, bool blue) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (blue ? (c.blue() > 150 && c.red() < 100) : c.lightness() < 100)
                    ++n;
            }
        return n;
    };
    const int h = page.height();
    // The top thirtieth of the page holds the heading.
    QVERIFY(inked(page, 0, h / 30, false) > 20);
    // Between a fifteenth and half the height, the picture must show over 100 blue pixels of the
    // day's line.
    QVERIFY(inked(page, h / 15, h / 2, true) > 100);
    // The lower half holds the list of stops.
    QVERIFY(inked(page, h / 2, h, false) > 100);
    // The plan has no day at index 5, so the preview must contain no dark pixel at all.
    const QImage none = planPagePreview(m_plan, 5, 600);
    QCOMPARE(inked(none, 0, none.height(), false), 0);
}

QTEST_MAIN(TestRouteExport)
#include "test_route_export.moc"
