/*
 * Checks the export of partner points as a static HTML map page. It covers the point line built
 * from one partner row and the whole page built from the legacy partner dataset, saved as a
 * Windows-1250 file. It also covers how the builder copes with the dataset in the states other
 * tools leave it in, the error for a file that cannot be created, and where the lookup file goes.
 * createDatabase builds a fresh SQLite file and a dataset on the legacy partner query for each
 * test that needs one. The page builder reads that dataset and counts points and skipped rows, and
 * the saver writes its lines.
 */
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "text/Cp1250.h"
#include "tools/StaticMapExport.h"
#include "tools/ToolError.h"

#include <QtTest>

using tools::PartnerPoint;
using tools::StaticMapExport;

namespace
{

// The whole page for the fixture below: loader "https://maps.example/api",
// key "K&1", pictures from "pins/", a browser of 813 x 580.
const char *const kExpectedPage =
    R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en">
<head>
<meta http-equiv="content-type" content="text/html; charset=windows-1250"/>
<title>Simple Google map</title>
<!-- The next line carries the map service key -->
<script src="https://maps.example/api?file=api&amp;v=2&amp;key=K%261" type="text/javascript"></script>
<script type="text/javascript">
//<![CDATA[
var map;
var icon0;
var icon1;
var icon2;
var newpoints = new Array();
function addLoadEvent(func) {
	var oldonload = window.onload;
	if (typeof window.onload != 'function') {
		window.onload = func;
	} else {
		window.onload = function() {
			oldonload();
			func();
		}
	}
}
addLoadEvent(loadMap);
addLoadEvent(addPoints);
function loadMap() {
	map = new GMap2(document.getElementById("map"));
	map.addControl(new GLargeMapControl());
	map.addControl(new GMapTypeControl());
	map.setCenter(new GLatLng(52.295042284537324, 19.0283203125), 6);
	map.setMapType(G_NORMAL_MAP);
	icon0 = new GIcon();
	icon0.image = "pins/mm_20_red.png";
	icon0.shadow = "pins/mm_20_shadow.png";
	icon0.iconSize = new GSize(12, 20);
	icon0.shadowSize = new GSize(22, 20);
	icon0.iconAnchor = new GPoint(9, 34);
	icon0.infoWindowAnchor = new GPoint(9, 2);
	icon0.infoShadowAnchor = new GPoint(18, 25);
	icon1 = new GIcon();
	icon1.image = "pins/mm_20_orange.png";
	icon1.shadow = "pins/mm_20_shadow.png";
	icon1.iconSize = new GSize(12, 20);
	icon1.shadowSize = new GSize(22, 20);
	icon1.iconAnchor = new GPoint(9, 34);
	icon1.infoWindowAnchor = new GPoint(9, 2);
	icon1.infoShadowAnchor = new GPoint(18, 25);
	icon2 = new GIcon();
	icon2.image = "pins/mm_20_blue.png";
	icon2.shadow = "pins/mm_20_shadow.png";
	icon2.iconSize = new GSize(12, 20);
	icon2.shadowSize = new GSize(22, 20);
	icon2.iconAnchor = new GPoint(9, 34);
	icon2.infoWindowAnchor = new GPoint(9, 2);
	icon2.infoShadowAnchor = new GPoint(18, 25);
}
function addPoints() {
	newpoints[0] = new Array(51.7592,19.4560, icon0, 'ŁÓDŹ-1', '<strong>ŁÓDŹ-1</strong><br />Łódź Piotrkowska 1');
	newpoints[1] = new Array(52.2297,21.0122, icon2, 'WAWA', '<strong>WAWA</strong><br />Warszawa Marszałkowska 10');
	for (var i = 0; i < newpoints.length; i++) {
		var point = new GPoint(newpoints[i][1], newpoints[i][0]);
		var popuphtml = newpoints[i][4];
		var marker = createMarker(point, newpoints[i][2], popuphtml);
		map.addOverlay(marker);
	}
}
function createMarker(point, icon, popuphtml) {
	var popuphtml = "<div id=\"popup\">" + popuphtml + "<\/div>";
	var marker = new GMarker(point, icon);
	GEvent.addListener(marker, "click", function() {
		marker.openInfoWindowHtml(popuphtml);
	});
	return marker;
}
//]]>
</script>
<style type="text/css">
div#popup {
	background:#EFEFEF;
	border:1px solid #999999;
	margin:0px;
	padding:7px;
	width:270px;
}
</style>
</head>
<body>
<div id="map" style="width:763px;height:530px"></div>
</body>
</html>
)";

// Loader address, service key and picture prefix for every page built here; in the expected page
// the key's & is percent-escaped inside the script address, whose own separators are written as
// &amp;, and each icon picture is the prefix plus a file name.
tools::StaticMapOptions options()
{
    return {QStringLiteral("https://maps.example/api"), QStringLiteral("K&1"),
            QStringLiteral("pins/")};
}

} // namespace

// Each test that touches the database calls createDatabase, which replaces the path, connection
// and dataset held in the members below.
class TestStaticMapExport : public QObject
{
    Q_OBJECT

  private slots:
    void pointLine_data();
    void pointLine();
    void pageAndFile();
    void partnerQueryStates_data();
    void partnerQueryStates();
    void unwritableFile();
    void lookupFilePath();

  private:
    void createDatabase();
    QString m_path;
    // Owned here so that each createDatabase call drops the previous connection and dataset.
    std::unique_ptr<db::Connection> m_connection;
    std::unique_ptr<db::Dataset> m_ADQuery1;
};

// Partners with legacy coordinates: a customer, one without coordinates, a
// customer and competitor, and one that is neither (not in the legacy query).
void TestStaticMapExport::createDatabase()
{
    m_path = testsupport::createSchemaFile();
    // The coordinate definitions here are named N and E; partners 1, 3 and 4 get both values, and
    // partner 2 gets none.
    const int n = testsupport::addDefinition(m_path, QStringLiteral("N"));
    const int e = testsupport::addDefinition(m_path, QStringLiteral("E"));
    // The last two arguments are the customer and competitor flags; this partner's code has Polish
    // capitals, which must come out as Windows-1250 bytes in the saved file.
    testsupport::addPartner(m_path, 1, QStringLiteral("ŁÓDŹ-1"), QString(), QString(),
                            QStringLiteral("Łódź"), QStringLiteral("Piotrkowska"),
                            QStringLiteral("1"), 1, 0);
    // No attributes are added for this partner, so it becomes the page's single skipped row.
    testsupport::addPartner(m_path, 2, QStringLiteral("BEZ"), QString(), QString(),
                            QStringLiteral("Radom"), QStringLiteral("Słowackiego"),
                            QStringLiteral("2"), 1, 0);
    testsupport::addPartner(m_path, 3, QStringLiteral("WAWA"), QString(), QString(),
                            QStringLiteral("Warszawa"), QStringLiteral("Marszałkowska"),
                            QStringLiteral("10"), 1, 1);
    // Neither customer nor competitor: it has coordinates, yet the page has only two points, so
    // the legacy query leaves it out.
    testsupport::addPartner(m_path, 4, QStringLiteral("INNY"), QString(), QString(),
                            QStringLiteral("Gdańsk"), QStringLiteral("Długa"), QStringLiteral("3"),
                            0, 0);
    testsupport::addAttribute(m_path, n, 1, QStringLiteral("51.7592"));
    testsupport::addAttribute(m_path, e, 1, QStringLiteral("19.4560"));
    testsupport::addAttribute(m_path, n, 3, QStringLiteral("52.2297"));
    testsupport::addAttribute(m_path, e, 3, QStringLiteral("21.0122"));
    testsupport::addAttribute(m_path, n, 4, QStringLiteral("54.35"));
    testsupport::addAttribute(m_path, e, 4, QStringLiteral("18.65"));

    m_connection = std::make_unique<db::Connection>();
    m_connection->setParams(testsupport::sqliteParams(m_path));
    m_ADQuery1 = std::make_unique<db::Dataset>(m_connection.get());
    m_ADQuery1->setSql(db::sql::legacyPartnerQuery());
}

// Each row is one partner row and the line pointLine must give it at index 7, or an empty text
// when the row must be left out of the page.
void TestStaticMapExport::pointLine_data()
{
    QTest::addColumn<PartnerPoint>("row");
    QTest::addColumn<QString>("expected"); // empty: the row is left out
    // Builds a partner row from N, E, name, address and the customer and competitor flags, in that
    // order.
    const auto row = [](const char *n, const char *e, const char *nazwa, const char *adres,
                        int odbiorca, int konkurencja) {
        return PartnerPoint{QString::fromUtf8(n),
                            QString::fromUtf8(e),
                            QString::fromUtf8(nazwa),
                            QString::fromUtf8(adres),
                            odbiorca,
                            konkurencja};
    };
    // The name goes into the line twice, once as a script string and once inside the popup HTML,
    // each with its own escaping.
    const QString line = QStringLiteral("\tnewpoints[7] = new Array(%1,%2, %3, '%4', "
                                        "'<strong>%5</strong><br />%6');");

    // Icon choice: customer only gives icon0, customer and competitor gives icon2, and the other
    // cases here give icon1.
    QTest::newRow("customer: red")
        << row("52.1", "21.5", "K1", "Radom Długa 1", 1, 0)
        << line.arg("52.1", "21.5", "icon0", "K1", "K1", "Radom Długa 1");
    QTest::newRow("customer and competitor: blue")
        << row("52.1", "21.5", "K1", "A", 1, 1)
        << line.arg("52.1", "21.5", "icon2", "K1", "K1", "A");
    QTest::newRow("competitor: orange") << row("52.1", "21.5", "K1", "A", 0, 1)
                                        << line.arg("52.1", "21.5", "icon1", "K1", "K1", "A");
    // A customer flag of 2 does not count as a customer, so this row gets icon1 like a competitor.
    QTest::newRow("neither: orange") << row("52.1", "21.5", "K1", "A", 2, 0)
                                     << line.arg("52.1", "21.5", "icon1", "K1", "K1", "A");
    // Numbers are trimmed and lose leading zeros but keep the sign, trailing zeros and an
    // exponent: " -052.10 " becomes -52.10, and +1.8e2 stays as written since 180 is in range.
    QTest::newRow("numbers: signs, blanks, leading zeros, exponent")
        << row(" -052.10 ", "+1.8e2", "K1", "A", 1, 0)
        << line.arg("-52.10", "+1.8e2", "icon0", "K1", "K1", "A");

    // Every row from here to the hex row must be dropped: an empty value, a decimal comma, beyond
    // ±90 or ±180, not finite, not a number, or hexadecimal.
    QTest::newRow("empty N") << row("", "21.5", "K1", "A", 1, 0) << QString();
    QTest::newRow("empty E") << row("52.1", "", "K1", "A", 1, 0) << QString();
    QTest::newRow("decimal comma") << row("52,1", "21.5", "K1", "A", 1, 0) << QString();
    QTest::newRow("latitude beyond 90") << row("90.01", "21.5", "K1", "A", 1, 0) << QString();
    QTest::newRow("longitude beyond 180") << row("52.1", "-180.5", "K1", "A", 1, 0) << QString();
    QTest::newRow("not finite") << row("Infinity", "NaN", "K1", "A", 1, 0) << QString();
    QTest::newRow("script for a number") << row("52.1", "alert(1)", "K1", "A", 1, 0) << QString();
    QTest::newRow("hex") << row("0x10", "21.5", "K1", "A", 1, 0) << QString();

    // In the script string each < and > becomes \x3C and \x3E, and in the popup HTML the texts
    // become &lt;, &gt; and &amp;, so the name's </script> text never appears as is in the page.
    QTest::newRow("script end tag in the texts")
        << row("52.1", "21.5", "</script><img src=x onerror=alert(1)>", "<b>&</b>", 1, 0)
        << line.arg(
               "52.1", "21.5", "icon0", "\\x3C/script\\x3E\\x3Cimg src=x onerror=alert(1)\\x3E",
               "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;", "&lt;b&gt;&amp;&lt;/b&gt;");
    // A single quote becomes \' in the script string and &#39; in the HTML; the address's
    // backslash is doubled, CR and LF become \r and \n, and double quotes become &quot;.
    QTest::newRow("quote, backslash, line break")
        << row("52.1", "21.5", "it's", "C:\\x\r\n\"2\"", 1, 0)
        << line.arg("52.1", "21.5", "icon0", "it\\'s", "it&#39;s", "C:\\\\x\\r\\n&quot;2&quot;");
    QTest::newRow("letters outside the code page")
        << row("52.1", "21.5", "Ærø 日本", "A", 1, 0)
        << line.arg("52.1", "21.5", "icon0", "\\u00c6r\\u00f8 \\u65e5\\u672c",
                    "\\u00c6r\\u00f8 \\u65e5\\u672c", "A");
}

void TestStaticMapExport::pointLine()
{
    QFETCH(PartnerPoint, row);
    QFETCH(QString, expected);
    // A row left out gives an empty optional, compared here as an empty text.
    const std::optional<QString> line = StaticMapExport::pointLine(7, row);
    QCOMPARE(line.value_or(QString()), expected);
}

// The whole page from the legacy partner query, never opened before (as
// before the first plot run), and the file it is saved to.
void TestStaticMapExport::pageAndFile()
{
    // The dataset is still closed; build opens it, reads every row and leaves it open at the end.
    createDatabase();
    QVERIFY(!m_ADQuery1->active());
    // A browser size of 813 x 580 gives the expected page's 763 x 530 map div, 50 pixels less each
    // way.
    const tools::StaticMapPage page = StaticMapExport(options()).build(*m_ADQuery1, 813, 580);
    const QString expected = QString::fromUtf8(kExpectedPage);
    // The lines carry no line ends, so they are joined with LF and a final LF is added to match
    // the raw text.
    QCOMPARE(page.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), expected);
    // Partners 1 and 3 become points and partner 2 is skipped.
    QCOMPARE(page.points, 2);
    QCOMPARE(page.skipped, 1);
    QVERIFY(m_ADQuery1->active());
    QVERIFY(m_ADQuery1->eof());

    // A longer file already sits at the target, so the exact comparison below also shows that save
    // replaces it whole.
    const QString file = testsupport::tempDir() + QStringLiteral("/googlemap.html");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older page, longer than nothing");
    old.close();
    StaticMapExport::save(page.lines, file);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The saved file is the page in Windows-1250 with CR LF line ends.
    QCOMPARE(bytes, cp1250::encode(QString(expected).replace("\n", "\r\n")));
    // "Ł" "Ó" "D" "Ź" in Windows-1250.
    QVERIFY(bytes.contains("'\xA3\xD3\x44\x8F-1'"));
}

// The query as other tools leave it: the page's points come from whatever
// rows it has.
void TestStaticMapExport::partnerQueryStates_data()
{
    // Each state is set up on the dataset before build; points is the count expected, or -1 when
    // build must throw.
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("points"); // -1: refused
    QTest::newRow("legacy query, open") << "legacy open" << 2;
    // With an empty batch both partners with coordinates still come out, so the legacy query is
    // used.
    QTest::newRow("no text yet") << "empty" << 2;
    // The filter leaves only partner 2, which has no coordinates, so there is no point.
    QTest::newRow("filter N is null") << "filtered" << 0;
    // The REGON query's rows lack the customer and competitor columns, so none of them becomes a
    // point.
    QTest::newRow("REGON query, open: no kind columns") << "regon open" << 0;
    QTest::newRow("another query, closed") << "regon closed" << -1;
}

void TestStaticMapExport::partnerQueryStates()
{
    QFETCH(QString, state);
    QFETCH(int, points);
    createDatabase();
    if (state == "legacy open") {
        m_ADQuery1->open();
    } else if (state == "empty") {
        m_ADQuery1->setSql(db::Batch{});
    } else if (state == "filtered") {
        m_ADQuery1->setFilter(QStringLiteral("N is null"));
        m_ADQuery1->setFiltered(true);
        m_ADQuery1->open();
    } else {
        // Every partner gets an N...E REGON so that the REGON query selects rows.
        testsupport::sqliteExec(m_path, QStringLiteral("update kontrahenci set Knt_Regon='N1 E2'"));
        m_ADQuery1->setSql(db::sql::regonQuery());
        if (state == "regon open")
            m_ADQuery1->open();
    }
    // If build throws for a row not marked -1, the first compare in the catch fails; if it does
    // not throw for a -1 row, the page count compare fails.
    try {
        const tools::StaticMapPage page = StaticMapExport(options()).build(*m_ADQuery1, 800, 600);
        QCOMPARE(page.points, points);
    } catch (const db::DatabaseError &) {
        QCOMPARE(points, -1);
        // After a refusal the dataset is left closed.
        QVERIFY(!m_ADQuery1->active());
    }
}

void TestStaticMapExport::unwritableFile()
{
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const QString file = testsupport::tempDir() + QStringLiteral("/missing/googlemap.html");
    try {
        StaticMapExport::save({QStringLiteral("x")}, file);
        QFAIL("saved");
    } catch (const tools::ToolError &e) {
        // Only the start of the message is fixed, with the path in native separators; what follows
        // it is not checked.
        QVERIFY2(
            e.message().startsWith(
                QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(file))),
            qPrintable(e.message()));
    }
}

void TestStaticMapExport::lookupFilePath()
{
    // Test mode redirects the standard locations, so the lookup path points away from the user's
    // real data.
    QStandardPaths::setTestModeEnabled(true);
    const QString path = tools::lookupFilePath();
    const QFileInfo info(path);
    QCOMPARE(info.fileName(), QStringLiteral("googlemap.html"));
    QCOMPARE(info.absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // lookupFilePath also makes sure its folder exists.
    QVERIFY(info.dir().exists());
}

QTEST_GUILESS_MAIN(TestStaticMapExport)
#include "test_tools_staticmapexport.moc"
