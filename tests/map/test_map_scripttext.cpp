// Script texts built from data, the colour text and the map settings: the parts
// of the bridge that need no browser.

#include "db/Connection.h"
#include "map/MapBridge.h"
#include "map/MapSettings.h"
#include "map/ScriptText.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "text/Escape.h"

#include <QFile>
#include <QTest>

using namespace webmap;

// Qt test class whose private slots each run as one test; every slot ending in _data fills a table
// that QFETCH reads in the slot of the same name, once per row. It checks three things: the call
// texts from codeAddress3Call and codeAddress2Call, escaping by escape::scriptLiteral, and
// ColorToHtml. It also checks the readers that take a settings::SettingsFile. The settings tests
// first write raw ini bytes to a file under testsupport::tempDir() and then read it back, so what
// is tested is the reader's parsing of real file content.
class TestScriptText : public QObject
{
    Q_OBJECT
  private slots:
    // The address goes in already wrapped in double quotes and comes out unchanged inside single
    // quotes. The description, the other strings and the colour each come out in double quotes,
    // with the description's <BR> tags left as they are.
    void workedExample()
    {
        const QString desc =
            QStringLiteral("Kontrahent:<BR>(K1) Alfa<BR>Warszawa 00-001<BR>Polna 5");
        // codeAddress3 takes two more string arguments than codeAddress2, placed between the
        // description and the flag string, and keeps their order.
        QCOMPARE(
            codeAddress3Call(QStringLiteral("\"00-001, Polna 5, Warszawa\""), desc,
                             QStringLiteral("52.1"), QStringLiteral("21.0"), QStringLiteral("0"),
                             ColorToHtml(1)),
            QStringLiteral("codeAddress3('\"00-001, Polna 5, Warszawa\"',\"Kontrahent:<BR>(K1) "
                           "Alfa<BR>Warszawa 00-001<BR>Polna 5\",\"52.1\",\"21.0\",\"0\","
                           "\"010000\")"));
        QCOMPARE(
            codeAddress2Call(QStringLiteral("\"00-001, Polna 5, Warszawa\""), desc,
                             QStringLiteral("0"), ColorToHtml(1)),
            QStringLiteral("codeAddress2('\"00-001, Polna 5, Warszawa\"',\"Kontrahent:<BR>(K1) "
                           "Alfa<BR>Warszawa 00-001<BR>Polna 5\",\"0\",\"010000\")"));
        // Shorter address forms pass through the same way. Only the first argument changes, while
        // the description stays the full multi-line one.
        QCOMPARE(codeAddress2Call(QStringLiteral("\"00-001, Warszawa\""), desc, QStringLiteral("0"),
                                  ColorToHtml(1)),
                 QStringLiteral("codeAddress2('\"00-001, Warszawa\"',\"Kontrahent:<BR>(K1) "
                                "Alfa<BR>Warszawa 00-001<BR>Polna 5\",\"0\",\"010000\")"));
        QCOMPARE(codeAddress2Call(QStringLiteral("\"00-001\""), desc, QStringLiteral("0"),
                                  ColorToHtml(1)),
                 QStringLiteral("codeAddress2('\"00-001\"',\"Kontrahent:<BR>(K1) "
                                "Alfa<BR>Warszawa 00-001<BR>Polna 5\",\"0\",\"010000\")"));
    }

    // The rows show that a quote character is escaped only when it matches the chosen quote, and
    // backslashes are doubled. CR, LF, U+2028 and U+2029 become escape sequences, and "</" becomes
    // "<\/". HTML tags and entities are kept, and empty text gives just the two quotes. For
    // example, O'Brien with a single quote gives 'O\'Brien'.
    void literal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("quote");
        QTest::addColumn<QString>("expected");
        const QChar sq = u'\'', dq = u'"';
        QTest::newRow("plain") << "Zażółć 50% 'x'" << dq << "\"Zażółć 50% 'x'\"";
        QTest::newRow("other quote stays") << "a\"b" << sq << "'a\"b'";
        QTest::newRow("own quote") << "O'Brien" << sq << "'O\\'Brien'";
        QTest::newRow("own double quote") << "a\"b" << dq << "\"a\\\"b\"";
        QTest::newRow("backslash") << "C:\\temp\\" << dq << "\"C:\\\\temp\\\\\"";
        QTest::newRow("cr lf") << "a\r\nb" << dq << "\"a\\r\\nb\"";
        // fromUtf16 builds the two separator characters straight from UTF-16 code units.
        QTest::newRow("line separators")
            << QString::fromUtf16(u"a\u2028b\u2029c") << sq << "'a\\u2028b\\u2029c'";
        QTest::newRow("end of script") << "</script><b>" << dq << "\"<\\/script><b>\"";
        QTest::newRow("html kept") << "<BR>&amp;" << dq << "\"<BR>&amp;\"";
        QTest::newRow("empty") << "" << sq << "''";
    }
    void literal()
    {
        QFETCH(QString, text);
        QFETCH(QChar, quote);
        QFETCH(QString, expected);
        QCOMPARE(escape::scriptLiteral(text, quote), expected);
    }

    // The colour is written as six uppercase hex digits, lowest byte first. So 0x0763EF gives the
    // bytes EF, 63 and 07, which read as "EF6307", and 1 gives "010000" with zero padding. The top
    // byte, such as 0xA5, is dropped.
    void colorToHtml_data()
    {
        QTest::addColumn<quint32>("color");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << quint32(0) << "000000";
        QTest::newRow("1") << quint32(1) << "010000";
        QTest::newRow("EF6307") << quint32(0x0763EF) << "EF6307";
        QTest::newRow("high bits ignored") << quint32(0xA50763EF) << "EF6307";
        QTest::newRow("white") << quint32(0xFFFFFF) << "FFFFFF";
    }
    void colorToHtml()
    {
        QFETCH(quint32, color);
        QFETCH(QString, expected);
        QCOMPARE(ColorToHtml(color), expected);
    }

    // Only keys under [Mapa] count here, so the TileUrl under [Form1] and the GeocodeWaitMs under
    // [Other] are ignored. Spaces around a value are trimmed, as in the GeocoderUrl row. An empty
    // TileUrl or a non-numeric wait keeps the defaults, and the expected URLs come from a default
    // MapSettings so they are not written twice.
    void settings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("tileUrl");
        QTest::addColumn<QString>("geocoderUrl");
        QTest::addColumn<QString>("trafficTileUrl");
        QTest::addColumn<int>("waitMs");
        const MapSettings d;
        QTest::newRow("no section") << QByteArray("[Form1]\r\nEdit7_Text=x\r\n") << d.tileUrl
                                    << d.geocoderUrl << QString() << 2000;
        QTest::newRow("all set")
            << QByteArray(
                   "[Form1]\r\nTileUrl=wrong\r\n[Mapa]\r\nTileUrl=http://t/{z}/{x}/{y}.png\r\n"
                   "GeocoderUrl = http://g/search \r\nTrafficTileUrl=http://tr/{z}/{x}/{y}\r\n"
                   "GeocodeWaitMs=150\r\n[Other]\r\nGeocodeWaitMs=9\r\n")
            << "http://t/{z}/{x}/{y}.png"
            << "http://g/search"
            << "http://tr/{z}/{x}/{y}" << 150;
        QTest::newRow("empty and invalid keep defaults")
            << QByteArray("[mapa]\nTileUrl=\nGeocodeWaitMs=abc\n") << d.tileUrl << d.geocoderUrl
            << QString() << 2000;
    }
    void settings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, tileUrl);
        QFETCH(QString, geocoderUrl);
        QFETCH(QString, trafficTileUrl);
        QFETCH(int, waitMs);
        // Every row writes the same path, and Truncate makes sure no bytes from the previous row
        // are left behind.
        const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        const MapSettings s = settings::readMapSettings(settings::SettingsFile(path));
        QCOMPARE(s.tileUrl, tileUrl);
        QCOMPARE(s.geocoderUrl, geocoderUrl);
        QCOMPARE(s.trafficTileUrl, trafficTileUrl);
        QCOMPARE(s.geocodeWaitMs, waitMs);
    }

    // Without a file, each reader falls back: map defaults with a 2000 ms wait, the driver from
    // db::Connection::defaultOdbcDriver() and Encryption::Require.
    void settingsWithoutFile()
    {
        const settings::SettingsFile none(testsupport::tempDir() + QStringLiteral("/none.ini"));
        const MapSettings s = settings::readMapSettings(none);
        QCOMPARE(s.tileUrl, MapSettings().tileUrl);
        QCOMPARE(s.geocodeWaitMs, 2000);
        QCOMPARE(settings::readOdbcDriver(none), db::Connection::defaultOdbcDriver());
        QCOMPARE(settings::readEncryption(none), db::Encryption::Require);
    }

    void odbcDriverFromBazaSection()
    {
        // Read from the one reader of the file, Windows-1250 like the rest.
        const QString path = testsupport::tempDir() + QStringLiteral("/baza.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One SettingsFile serves three readers. Blanks on both sides of '=' are trimmed, and
        // "Off" maps to Encryption::Off.
        f.write("[Form1]\r\nEdit7_Text=SRV\r\n[Baza]\r\nOdbcDriver = ODBC Driver 18 for SQL Server "
                "\r\nEncryption= Off\r\n[Mapa]\r\nGeocodeWaitMs=10\r\n");
        f.close();
        const settings::SettingsFile file(path);
        QCOMPARE(settings::readOdbcDriver(file), QStringLiteral("ODBC Driver 18 for SQL Server"));
        QCOMPARE(settings::readMapSettings(file).geocodeWaitMs, 10);
        QCOMPARE(settings::readEncryption(file), db::Encryption::Off);
    }

    // Only 5 and 30 are accepted. A missing key, zero, non-numeric text and 100000 all give the
    // default of 15 seconds.
    void loginTimeoutFromBazaSection_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QByteArray() << 15;
        QTest::newRow("set") << QByteArray("LoginTimeout=5\r\n") << 5;
        QTest::newRow("blanks") << QByteArray("LoginTimeout = 30 \r\n") << 30;
        QTest::newRow("zero") << QByteArray("LoginTimeout=0\r\n") << 15;
        QTest::newRow("not a number") << QByteArray("LoginTimeout=krótko\r\n") << 15;
        QTest::newRow("too long") << QByteArray("LoginTimeout=100000\r\n") << 15;
    }
    void loginTimeoutFromBazaSection()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, seconds);
        const QString path = testsupport::tempDir() + QStringLiteral("/baza.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file holds only the [Baza] header plus the row's line, and the missing row writes
        // just the header.
        f.write("[Baza]\r\n" + line);
        f.close();
        QCOMPARE(settings::readLoginTimeout(settings::SettingsFile(path)), seconds);
    }
};

// No GUI application object is created. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestScriptText)
#include "test_map_scripttext.moc"
