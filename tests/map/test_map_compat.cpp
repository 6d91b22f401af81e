// The version-2 map script of the generated pages: a small page in the style
// of the address lookup page (and a marker in the style of the static map
// page), written with CompatScript into a folder and opened from the file in a
// real browser page, against the loopback geocoder; tiles point at its 404
// paths, so nothing leaves the machine.

#include "map/CompatScript.h"
#include "map/MapSettings.h"
#include "map/ScriptText.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFile.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/GeocoderServer.h"
#include "text/Escape.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <algorithm>
#include <memory>

using namespace webmap;

namespace
{

// Keeps the page's script errors.
class RecordingPage : public QWebEnginePage
{
  public:
    using QWebEnginePage::QWebEnginePage;
    // Each console message at error level is kept here as "source:line: message", and the other
    // levels are dropped. Most slots end by asserting this list is empty, so a script error on the
    // page fails the test even when every value matched.
    QStringList errors;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override
    {
        if (level == ErrorMessageLevel)
            errors << QStringLiteral("%1:%2: %3").arg(sourceID).arg(lineNumber).arg(message);
    }
};

// This is the text the page's point type gives for the coordinates the loopback geocoder reports.
// The geocoding answers, the map centre and the values rows are all compared against it.
const QString foundPoint = QStringLiteral("(53.429805, 14.537883)");

} // namespace

// The loopback server and the temporary folder are shared by every slot. Each openPage() call
// writes a new folder and replaces the page, so a slot sees only its own page. values() reuses
// whatever page an earlier slot left open.
class TestMapCompat : public QObject
{
    Q_OBJECT
    testsupport::GeocoderServer server;
    // All page folders and the settings.ini of writer() are created under this directory.
    QTemporaryDir temp;
    // openPage() replaces this, which destroys the previous page. The assertions on errors and
    // js() calls always act on the most recent one.
    std::unique_ptr<RecordingPage> page;
    // openPage() sets this before building the page, because lookupPage() and staticPage() read it
    // to name the pictures inside the new folder.
    QString folder;
    // openPage() and writer() both increment this counter, so no two folders share a name.
    int pageCount = 0;

    // The street tiles, satellite tiles and geocoder all point at the loopback server.
    // mapTypeControl() checks for the "/tiles/" and "/sat/" prefixes set here.
    MapSettings settings() const
    {
        MapSettings s;
        s.tileUrl = server.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        s.satelliteTileUrl = server.urlFor(QStringLiteral("/sat/{z}/{x}/{y}.jpg"));
        s.geocoderUrl = server.url();
        return s;
    }

    // The lookup page of data/compat_lookup_page.html for the address (put into
    // its script as a literal), which also makes one marker as the static map
    // page makes its markers.
    QByteArray lookupPage(const QString &loader, const QString &address) const
    {
        // Found from the tests folder, however the source path is spelled.
        QFile file(QFINDTESTDATA("map/data/compat_lookup_page.html"));
        // A missing data file gives an empty body. The page then loads blank and the later waits
        // for answers or markers time out.
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        // Each placeholder word in the template is replaced wherever it occurs.
        QString html = QString::fromUtf8(file.readAll());
        // The loader URL contains "&" between its query parts. HTML-escaping it keeps the
        // attribute from reading "&v" as the start of a character reference.
        html.replace(QLatin1String("LOADER"), loader.toHtmlEscaped());
        // The address goes in as a single-quoted script literal, so quotes, backslashes and
        // "</script>" from the hostile row stay part of the string.
        html.replace(QLatin1String("ADDRESS"), escape::scriptLiteral(address, u'\''));
        // The red pin by an address of the map service's form, on a host that
        // answers 404: the script draws it from the folder.
        html.replace(QLatin1String("RED"),
                     server.urlFor(QStringLiteral("/mapfiles/mm_20_red.png")));
        // The shadow and the target pin are named through CompatScript::iconUrl(), so they point
        // into the folder the script was just written to.
        html.replace(QLatin1String("SHADOW"),
                     CompatScript::iconUrl(folder, QStringLiteral("mm_20_shadow.png")));
        html.replace(QLatin1String("TARGET"),
                     CompatScript::iconUrl(folder, QStringLiteral("kml/pal3/icon52.png")));
        // The page is encoded as windows-1250 when the codec exists and as UTF-8 otherwise. The
        // script itself is checked in writer() to be ASCII after its mark, so it reads the same
        // under either set.
        QStringEncoder cp1250("windows-1250");
        return cp1250.isValid() ? QByteArray(cp1250.encode(html)) : html.toUtf8();
    }

    // The static map page of data/compat_static_page.html: three partners, one
    // of each pin colour, the pins named by CompatScript::iconUrl().
    QByteArray staticPage(const QString &loader) const
    {
        // Found from the tests folder, however the source path is spelled.
        QFile file(QFINDTESTDATA("map/data/compat_static_page.html"));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        QString html = QString::fromUtf8(file.readAll());
        html.replace(QLatin1String("LOADER"), loader.toHtmlEscaped());
        // An empty picture name gives the folder's base address for pictures, and the page appends
        // each pin's file name to it.
        html.replace(QLatin1String("ICONBASE"), CompatScript::iconUrl(folder, QString()));
        QStringEncoder cp1250("windows-1250");
        return cp1250.isValid() ? QByteArray(cp1250.encode(html)) : html.toUtf8();
    }

    // Writes the script and the lookup page for the address (or, for a null
    // address, the static page) into a new folder and opens the page.
    bool openPage(const MapSettings &s, const QString &address)
    {
        // The name holds a space and Polish letters, so file URLs made from it must be
        // percent-encoded. For example, the third call gives "page3 zażółć".
        folder = temp.filePath(QStringLiteral("page%1 zażółć").arg(++pageCount));
        QString error;
        // write() returns the loader address to use in the page. It returns an empty string on
        // failure, with the reason put in error.
        const QString loader = CompatScript(s).write(folder, &error);
        if (loader.isEmpty()) {
            qWarning() << error;
            return false;
        }
        // The page goes into the same folder as the script and its pictures, so the relative
        // folder paths in the page and script line up.
        const QString path = QDir(folder).filePath(QStringLiteral("googlemap.html"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // A null QString selects the static page. An empty but non-null address would still build
        // the lookup page.
        f.write(address.isNull() ? staticPage(loader) : lookupPage(loader, address));
        f.close();

        // The new page replaces the old one and runs in the default profile.
        page = std::make_unique<RecordingPage>(QWebEngineProfile::defaultProfile());
        // As in the program's browser: a page from a file may ask the network.
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        bool loaded = false, ok = false;
        // The load result is recorded only when loadFinished fires, and waitFor below spins the
        // event loop until then.
        connect(page.get(), &QWebEnginePage::loadFinished, page.get(), [&](bool result) {
            loaded = true;
            ok = result;
        });
        page->load(QUrl::fromLocalFile(path));
        // This fails if the load never finishes within waitFor's limit or finishes unsuccessfully.
        return maptest::waitFor([&] { return loaded; }) && ok;
    }

    // runJavaScript answers asynchronously, so this pumps the event loop until the callback has
    // stored the value. If the wait runs out, the QVariant stays invalid, which reads as 0, false
    // or "".
    QVariant js(const QString &script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        maptest::waitFor([&] { return done; });
        return result;
    }

    // The answers the geocoder's callback has had so far, once there is one.
    QStringList answers()
    {
        // Geocoding is asynchronous, so this polls until the page's answers array has an entry.
        // The entries are then joined with "|" and split again. For example, ["null"] gives "null"
        // and then {"null"}. Empty entries are dropped by SkipEmptyParts.
        maptest::waitFor([&] { return js(QStringLiteral("answers.length")).toInt() > 0; });
        return js(QStringLiteral("answers.join('|')")).toString().split(u'|', Qt::SkipEmptyParts);
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        // The server must be listening before settings() can build URLs from it.
        QVERIFY(server.start());
        // The found coordinates for this address are the server's default. Rows with status 0 rely
        // on this instead of a per-row answer.
        server.setFound(QStringLiteral("Szczecin, Wały Chrobrego 4"), QStringLiteral("53.429805"),
                        QStringLiteral("14.537883"));
    }

    void cleanupTestCase() { page.reset(); }

    // A status of 0 means no per-row answer. closedPort sends the geocoder to a port with no
    // listener. answer is the single entry the page's callback should push, and "null" stands for
    // nothing found.
    void geocoding_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("answer");

        // The coordinates are JSON strings, not numbers, so the page's script has to convert them.
        const QByteArray found("[{\"lat\":\"53.429805\",\"lon\":\"14.537883\"}]");
        QTest::newRow("found") << "Szczecin, Wały Chrobrego 4" << 0 << QByteArray() << false
                               << foundPoint;
        QTest::newRow("found, numbers as texts")
            << "Szczecin 2" << 200 << found << false << foundPoint;
        QTest::newRow("not found") << "Nigdzie 1" << 200 << QByteArray("[]") << false << "null";
        QTest::newRow("server error") << "Szczecin 3" << 500 << found << false << "null";
        QTest::newRow("malformed answer")
            << "Szczecin 4" << 200 << QByteArray("[{\"lat\":53.4,") << false << "null";
        QTest::newRow("no coordinates")
            << "Szczecin 5" << 200 << QByteArray("[{\"lat\":\"abc\"}]") << false << "null";
        QTest::newRow("closed port") << "Szczecin 6" << 0 << QByteArray() << true << "null";
        // This row has quotes, a closing script tag, a backslash, "&", "?" and "#". It must reach
        // the server as one unchanged query. The injected push must not run, or answers would hold
        // two entries.
        QTest::newRow("hostile address")
            << "O'Brien \"Kowalski\" </script><script>answers.push(1)</script> \\ & ?q=x#" << 200
            << found << false << foundPoint;
    }
    void geocoding()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, closedPort);
        QFETCH(QString, answer);

        MapSettings s = settings();
        // Binding to port 0 on loopback takes a free port. Closing it again leaves a port that
        // refuses connections.
        if (closedPort) {
            // A port that was free a moment ago: nothing listens there now.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            s.geocoderUrl = QStringLiteral("http://127.0.0.1:%1/search").arg(closed.serverPort());
            closed.close();
        }
        // A nonzero status gives this address its own status and body on the server.
        if (status)
            server.setAnswer(address, status, body);
        // Queries from earlier rows are cleared so the comparison below sees only this page's
        // request.
        server.clearQueries();
        QVERIFY(openPage(s, address));

        QCOMPARE(answers(), QStringList{answer});
        // With the closed port the request never reaches the loopback server, so there is nothing
        // to compare.
        if (!closedPort)
            QCOMPARE(server.queries(), QStringList{address});
        const QString field =
            js(QStringLiteral("document.getElementById('edit1').value")).toString();
        // The field shows the found point when there is one. Otherwise it still holds
        // "Sprawdzam...".
        QCOMPARE(field, answer == QLatin1String("null") ? QStringLiteral("Sprawdzam...") : answer);
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(u'\n')));
    }

    // The found place: centred at zoom 16, its marker drawn from the folder's
    // picture, its info window open with the page's HTML.
    void foundMarkerAndInfoWindow()
    {
        QVERIFY(openPage(settings(), QStringLiteral("Szczecin, Wały Chrobrego 4")));
        QCOMPARE(answers(), QStringList{foundPoint});
        // The found point sets zoom 16 and a centre whose text equals the point's text.
        QCOMPARE(js(QStringLiteral("mapa.getZoom()")).toInt(), 16);
        QCOMPARE(js(QStringLiteral("mapa.getCenter().toString()")).toString(), foundPoint);
        // The info window opens asynchronously, so its content is polled until it matches the
        // page's HTML.
        QVERIFY(maptest::waitFor([&] {
            return js(QStringLiteral(
                          "document.querySelector('.leaflet-popup-content') ? "
                          "document.querySelector('.leaflet-popup-content').innerHTML : ''"))
                       .toString() == QLatin1String("<strong>Wyszukany adres</strong><br>Szczecin");
        }));
        // This picks out the marker whose title is the searched address, leaving out the other
        // marker the page adds.
        const QString target = QStringLiteral(
            "Array.prototype.filter.call(document.querySelectorAll('img.leaflet-marker-icon'), "
            "function (i) { return i.title == 'Szczecin, Wały Chrobrego 4'; })[0]");
        // A natural width of 32 shows the target picture has actually loaded, not just been named.
        QVERIFY(maptest::waitFor(
            [&] { return js(target + QStringLiteral(".naturalWidth")).toInt() == 32; }));
        // The src must start with the folder's fully encoded file URL, which covers the space and
        // Polish letters in the folder name.
        QVERIFY(js(target + QStringLiteral(".src"))
                    .toString()
                    .startsWith(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)));
    }

    // A marker with a click listener: a click opens its info window with the
    // HTML; its pin (named by a service-style address) and shadow come from
    // the folder.
    void markerClickOpensInfoWindow()
    {
        // "Nigdzie 1" is not found, so no info window comes from geocoding, and the only popup
        // checked later comes from the click.
        QVERIFY(openPage(settings(), QStringLiteral("Nigdzie 1")));
        QCOMPARE(answers(), QStringList{QStringLiteral("null")});
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.leaflet-popup').length")).toInt(),
                 0);
        const QString pin = QStringLiteral("document.querySelector('img.leaflet-marker-icon')");
        // Widths of 12 for the pin and 22 for the shadow show that both pictures loaded. This
        // includes the red pin, whose service-style address is on a host that answers 404.
        QVERIFY(maptest::waitFor([&] {
            return js(pin + QStringLiteral(".naturalWidth")).toInt() == 12 &&
                   js(QStringLiteral("document.querySelector('img.leaflet-marker-shadow')"
                                     ".naturalWidth"))
                           .toInt() == 22;
        }));
        // The click goes through the marker's click listener, which opens the info window.
        js(pin + QStringLiteral(".click()"));
        QVERIFY(maptest::waitFor([&] {
            return js(QStringLiteral("var c = document.querySelector('.leaflet-popup-content "
                                     "#popup'); c ? c.innerHTML : ''"))
                       .toString() == QLatin1String("<strong>K1</strong><br>Szczecin, Polna 5");
        }));
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(u'\n')));
    }

    // The type control shows the names the page gave; choosing one shows its tiles.
    void mapTypeControl()
    {
        QVERIFY(openPage(settings(), QStringLiteral("Nigdzie 1")));
        QCOMPARE(answers(), QStringList{QStringLiteral("null")});
        // This gives the text of each type button in document order, joined with commas.
        const QString buttons =
            QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.gmap2-maptype a'),"
                           " function (a) { return a.textContent; }).join(',')");
        QCOMPARE(js(buttons).toString(), QStringLiteral("Mapa,Satelita,Hybryda"));
        // The script's own names, which a page that does not rename shows, are Polish too.
        QCOMPARE(js(QStringLiteral("G_DEFAULT_MAP_TYPES.map(function (t) { return "
                                   "GMapType.prototype.getName.call(t); }).join(',')"))
                     .toString(),
                 QStringLiteral("Mapa,Satelita,Hybryda"));
        QCOMPARE(js(QStringLiteral("document.querySelector('.gmap2-maptype-current').textContent"))
                     .toString(),
                 QStringLiteral("Mapa"));

        // This is true only when at least one tile is on the map and every tile's src starts with
        // the prefix put in for %1. Without the length check, an empty list would pass "every".
        const QString tiles = QStringLiteral(
            "Array.prototype.every.call(document.querySelectorAll('#mapka > .leaflet-pane "
            "img.leaflet-tile'), function (i) { return i.src.indexOf('%1') == 0; }) && "
            "document.querySelectorAll('#mapka > .leaflet-pane img.leaflet-tile').length > 0");
        QVERIFY(maptest::waitFor(
            [&] { return js(tiles.arg(server.urlFor(QStringLiteral("/tiles/")))).toBool(); }));
        // The second button is the satellite type, and clicking it also moves the current-type
        // marker.
        js(QStringLiteral("document.querySelectorAll('.gmap2-maptype a')[1].click()"));
        QVERIFY(js(QStringLiteral("mapa.getCurrentMapType() === G_SATELLITE_MAP")).toBool());
        QCOMPARE(js(QStringLiteral("document.querySelector('.gmap2-maptype-current').textContent"))
                     .toString(),
                 QStringLiteral("Satelita"));
        QVERIFY(maptest::waitFor(
            [&] { return js(tiles.arg(server.urlFor(QStringLiteral("/sat/")))).toBool(); }));
        // The other controls are on the map.
        QCOMPARE(js(QStringLiteral("!!document.querySelector('#mapka .leaflet-control-zoom') && "
                                   "!!document.querySelector('#mapka .leaflet-control-scale') && "
                                   "!!document.querySelector('#mapka .gmap2-overview')"))
                     .toBool(),
                 true);
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(u'\n')));
    }

    // The static map page: controls added before the map is centred, one pin
    // of each colour from the folder, a click opens the partner's popup.
    void staticPage()
    {
        // A null address selects the static page.
        QVERIFY(openPage(settings(), QString()));
        // The three markers appear once the page script has run, so their count is polled first.
        QVERIFY(maptest::waitFor([&] {
            return js(QStringLiteral("document.querySelectorAll('#map img.leaflet-marker-icon')"
                                     ".length"))
                       .toInt() == 3;
        }));
        // The centre and zoom are compared as the exact text the page script produces.
        QCOMPARE(js(QStringLiteral("map.getCenter() + ' ' + map.getZoom()")).toString(),
                 QStringLiteral("(52.295042284537324, 19.0283203125) 6"));
        // Each pin is given as its file name after the last slash and its natural width, in
        // document order.
        const QString pins = QStringLiteral(
            "Array.prototype.map.call(document.querySelectorAll('#map img.leaflet-marker-icon'), "
            "function (i) { return i.src.replace(/.*\\//, '') + ':' + i.naturalWidth; "
            "}).join(',')");
        QVERIFY(maptest::waitFor([&] {
            return js(pins).toString() ==
                   QLatin1String("mm_20_red.png:12,mm_20_orange.png:12,mm_20_blue.png:12");
        }));
        // The third pin belongs to partner K3, so its popup must show that partner's HTML.
        js(QStringLiteral("document.querySelectorAll('#map img.leaflet-marker-icon')[2].click()"));
        QVERIFY(maptest::waitFor([&] {
            return js(QStringLiteral("var c = document.querySelector('.leaflet-popup-content "
                                     "#popup'); c ? c.innerHTML : ''"))
                       .toString() == QStringLiteral("<strong>K3</strong><br>Kraków Rynek 1");
        }));
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(u'\n')));
    }

    void values_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // These rows check the point type: latitude 95 is held at 90, longitude 190 wraps to -170,
        // and a third argument of true keeps 190.
        QTest::newRow("point text") << "new GLatLng(53.429805, 14.537883).toString()" << foundPoint;
        QTest::newRow("as the language prints numbers") << "String(new GLatLng('52.2297', 21))"
                                                        << "(52.2297, 21)";
        QTest::newRow("negative") << "String(new GLatLng(-33.8688, -151.2093))"
                                  << "(-33.8688, -151.2093)";
        QTest::newRow("latitude held at the pole") << "String(new GLatLng(95, 10))"
                                                   << "(90, 10)";
        QTest::newRow("longitude wrapped") << "String(new GLatLng(10, 190))"
                                           << "(10, -170)";
        QTest::newRow("unbounded") << "String(new GLatLng(10, 190, true))"
                                   << "(10, 190)";
        QTest::newRow("lat and lng") << "var p = new GLatLng(1.5, 2.5); p.lat() + ';' + p.lng()"
                                     << "1.5;2.5";
        // GPoint takes x then y, so x becomes the longitude and y the latitude.
        QTest::newRow("point x is longitude")
            << "var m = new GMarker(new GPoint(14.5, 53.4)); m.getLatLng().toString()"
            << "(53.4, 14.5)";
        // A GIcon built from G_DEFAULT_ICON takes its size and anchor. Changing the copy's image
        // leaves the default icon's image as it was.
        QTest::newRow("icon copy")
            << "var i = new GIcon(G_DEFAULT_ICON); i.image = 'x.png';"
               " [i.iconSize.width, i.iconAnchor.y, G_DEFAULT_ICON.image != 'x.png'].join(',')"
            << "25,41,true";
        // The first trigger counts 1. After removeListener, the second trigger leaves n at 1.
        QTest::newRow("listener removed")
            << "var o = {}, n = 0; var h = GEvent.addListener(o, 'click', function () { n++; });"
               " GEvent.trigger(o, 'click'); GEvent.removeListener(h); GEvent.trigger(o, 'click');"
               " String(n)"
            << "1";
    }
    void values()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        // The expressions run on the page an earlier slot left open. When this slot runs alone, it
        // opens a lookup page first.
        if (!page)
            QVERIFY(openPage(settings(), QStringLiteral("Nigdzie 1")));
        QCOMPARE(js(expression).toString(), expected);
    }

    // Everything the page loads comes from the folder or the loopback server.
    void worksOffline()
    {
        QVERIFY(openPage(settings(), QStringLiteral("Nigdzie 1")));
        QCOMPARE(answers(), QStringList{QStringLiteral("null")});
        // An empty path gives the server's base URL, which every loopback address starts with.
        const QString loopback = server.urlFor(QString());
        const QString local = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
        // This collects the src of every picture and every script loaded by address on the page.
        const QStringList sources =
            js(QStringLiteral(
                   "Array.prototype.map.call(document.querySelectorAll('img, script[src]'),"
                   " function (e) { return e.src; }).join('\\n')"))
                .toString()
                .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!sources.isEmpty());
        // Each source must come from the loopback server, the folder's file URL or an inline data
        // URL.
        for (const QString &src : sources)
            QVERIFY2(src.startsWith(loopback) || src.startsWith(local) ||
                         src.startsWith(QLatin1String("data:")),
                     qPrintable(src));
        // The style sheet's own pictures are inline.
        QVERIFY(!js(QStringLiteral("Array.prototype.some.call(document.styleSheets, function (s) {"
                                   " return Array.prototype.some.call(s.cssRules, function (r) {"
                                   " return r.cssText.indexOf('url(\"images/') >= 0; }); })"))
                     .toBool());
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join(u'\n')));
        // After GUnload(), no pane is left in the map's container.
        js(QStringLiteral("GUnload()"));
        QCOMPARE(
            js(QStringLiteral("document.querySelectorAll('#mapka .leaflet-pane').length")).toInt(),
            0);
    }

    // What the writer puts into the folder, and the loader address.
    void writer_data()
    {
        // ini holds the raw bytes of settings.ini, including its line endings. satellite is the
        // satellite tile address expected after reading, and tiles is the street tile address the
        // script should carry.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("loader"); // FOLDER stands for the folder's file URL
        QTest::addColumn<QString>("satellite");
        QTest::addColumn<QString>("tiles");
        // With no loader address set, the loader is the folder's script file with file, v and key
        // appended as a query. The satellite address stays empty.
        QTest::newRow("defaults") << QByteArray("[Mapa]\r\nTileUrl=http://t/{z}/{x}/{y}.png\r\n")
                                  << "FOLDER/mapapi2.js?file=api&v=2&key=ZorvikKontrahentow"
                                  << QString() << "http://t/{z}/{x}/{y}.png";
        // The interactive page's offline outlines are no tile address.
        QTest::newRow("offline map") << QByteArray("[Mapa]\r\nTileUrl=offline\r\n")
                                     << "FOLDER/mapapi2.js?file=api&v=2&key=ZorvikKontrahentow"
                                     << QString() << MapSettings().tileUrl;
        // The key is percent-encoded in the loader, so the space becomes %20 and the "&" becomes
        // %26.
        QTest::newRow("own address and key")
            << QByteArray("[Mapa]\r\nApiV2Url=http://mapy.firma.local/api\r\n"
                          "ApiV2Key=AB c&d\r\nSatelliteTileUrl=http://s/{z}/{x}/{y}.jpg\r\n")
            << "http://mapy.firma.local/api?file=api&v=2&key=AB%20c%26d"
            << "http://s/{z}/{x}/{y}.jpg" << MapSettings().tileUrl;
        // The address already has a query, so the parameters follow after "&". The section and
        // keys are lower-case and the lines end in LF, and both are still read.
        QTest::newRow("address with a query")
            << QByteArray("[mapa]\napiv2url=http://m/js?site=1\n")
            << "http://m/js?site=1&file=api&v=2&key=ZorvikKontrahentow" << QString()
            << MapSettings().tileUrl;
    }
    void writer()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, loader);
        QFETCH(QString, satellite);
        QFETCH(QString, tiles);
        // Every row overwrites the same settings.ini.
        const QString iniPath = temp.filePath(QStringLiteral("settings.ini"));
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        // The settings go through the program's own reader, so these rows test the reading as well
        // as the writing.
        const MapSettings s = settings::readMapSettings(settings::SettingsFile(iniPath));
        QCOMPARE(s.satelliteTileUrl, satellite);

        const QString dir = temp.filePath(QStringLiteral("writer ż %1").arg(++pageCount));
        QString error;
        const QString written = CompatScript(s).write(dir, &error);
        QVERIFY2(!written.isEmpty(), qPrintable(error));
        // FOLDER stands for the folder's fully encoded file URL, which has a space and "ż" in its
        // name.
        loader.replace(QLatin1String("FOLDER"),
                       QUrl::fromLocalFile(dir).toString(QUrl::FullyEncoded));
        QCOMPARE(written, loader);
        // Each picture must exist under mapfiles/ and start with the eight-byte PNG signature.
        for (const QString &name : CompatScript::pictureNames()) {
            QFile png(QDir(dir).filePath(QStringLiteral("mapfiles/") + name));
            QVERIFY2(png.open(QIODevice::ReadOnly), qPrintable(name));
            QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));
        }
        QFile script(QDir(dir).filePath(CompatScript::scriptFileName()));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray text = script.readAll();
        // The script starts with the UTF-8 byte order mark.
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));
        // Plain ASCII after the mark: any page's character set reads it alike.
        QVERIFY(std::all_of(text.begin() + 3, text.end(), [](char c) { return uchar(c) < 0x80; }));
        // Both tile addresses appear in the script as double-quoted values.
        QVERIFY(text.contains("satelliteTileUrl: \"" + satellite.toUtf8() + '"'));
        QVERIFY2(text.contains("tileUrl: \"" + tiles.toUtf8() + '"'), qPrintable(tiles));
        // Either form of exporting GMap2 is accepted.
        QVERIFY(text.contains("window.GMap2") || text.contains("GMap2: GMap2"));
    }
};

MAP_TEST_MAIN(TestMapCompat)
#include "test_map_compat.moc"
