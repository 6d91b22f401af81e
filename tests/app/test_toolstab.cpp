// The tools tab on the real main window: a SQLite database built by the test,
// the lookup and export pages in the real browser, a loopback geocoder. The
// timers are not left to run: their tick handlers are called directly.

#include "settings/CredentialStore.h"
#include "app/Startup.h"
#include "windows/Unitmap.h"
#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "tools/AddressLookup.h"
#include "tools/StaticMapExport.h"
#include "ui/Messages.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <limits>

namespace
{

// Runs a script in the browser page and waits for its value.
QVariant js(const QString &script)
{
    QVariant value;
    bool done = false;
    Form1->MapWindow()->page()->runJavaScript(script, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    maptest::waitFor([&] { return done; });
    return value;
}

// The value of the input "edit1" of the lookup page with that serial, or a
// null text while the browser shows another page.
QString lookupAnswer(quint64 serial)
{
    return js(QStringLiteral("(function(){var m=document.querySelector('meta[name=\"%1\"]');"
                             "var e=document.getElementById('edit1');"
                             "return m&&e&&m.content==='%2'?e.value:null;})()")
                  .arg(tools::AddressLookupPage::markName())
                  .arg(serial))
        .toString();
}

// Waits until the page of the last lookup shows its point.
bool lookupAnswered()
{
    const quint64 serial = Form1->lookupSerial();
    return maptest::waitFor([serial] { return lookupAnswer(serial).startsWith(u'('); });
}

} // namespace

class TestToolsTab : public QObject
{
    Q_OBJECT
    ui::RecordingSink sink;
    std::unique_ptr<ui::ScopedSink> scoped;
    testsupport::GeocoderServer geocoder;
    QString db;
    QStringList ids; // the partners' knt_kntid, in the order added

    // The partner's KVX_N and KVX_E values.
    QStringList stored(const QString &partnerId) const
    {
        QStringList values;
        for (const char *code : {"KVX_N", "KVX_E"})
            for (const QStringList &row : testsupport::sqliteRows(
                     db,
                     "select KnA_WartoscTxt from kntatrybuty join defatrybuty on "
                     "DeA_DeAId = KnA_DeAId where DeA_Kod = ? and KnA_PodmiotId = ?",
                     {QString::fromLatin1(code), partnerId}))
                values << row.value(0);
        return values;
    }

    // Makes the partner the legacy partner list's current row.
    void selectPartner(const QString &partnerId)
    {
        tools::openLegacyPartnerList(*Form1->ADQuery1);
        for (Form1->ADQuery1->first(); !Form1->ADQuery1->eof(); Form1->ADQuery1->next())
            if (Form1->ADQuery1->fieldByName(QStringLiteral("ID")) == partnerId)
                return;
        QFAIL("partner not in the list");
    }

    // "Znajdz i Dodaj" for the current partner at the address; the poll is
    // left to the test.
    void lookUp(const QString &address)
    {
        Form1->edit6->setText(address);
        Form1->Button7->click();
        QVERIFY(Form1->Timer1->isActive());
        QCOMPARE(Form1->LookupCounter, 1);
        Form1->Timer1->stop();
    }

  private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        scoped = std::make_unique<ui::ScopedSink>(&sink);
        settings::setCredentialStore(nullptr);
        QVERIFY(geocoder.start());

        using testsupport::Partner;
        db = testsupport::createDatabase({
            Partner{"ALFA", "Alfa", 1, 0, "70-001", "Polna", "1", "Szczecin"},
            Partner{"BETA", "Beta", 0, 1, "70-002", "Leśna", "2", "Szczecin"},
            Partner{"GAMMA", "Gamma", 1, 1, "70-003", "Długa", "3", "Szczecin"},
            Partner{"DELTA", "Delta", 1, 0, "80-001", "Morska", "4", "Gdańsk"},
        });
        for (const QStringList &row :
             testsupport::sqliteRows(db, "select knt_kntid from kontrahenci order by knt_kntid"))
            ids << row.value(0);
        // Only DELTA has legacy coordinates.
        const int n = testsupport::addDefinition(db, QStringLiteral("N"));
        const int e = testsupport::addDefinition(db, QStringLiteral("E"));
        testsupport::addAttribute(db, n, ids.at(3).toInt(), QStringLiteral("54.35"));
        testsupport::addAttribute(db, e, ids.at(3).toInt(), QStringLiteral("18.65"));

        geocoder.setFound(QStringLiteral("Szczecin Polna 1"), "53.1", "14.1");
        geocoder.setFound(QStringLiteral("Szczecin Leśna 2"), "53.2", "14.2");
        geocoder.setFound(QStringLiteral("Szczecin Długa 3"), "53.3", "14.3");
        geocoder.setFound(QStringLiteral("80-001, Morska 4, Gdańsk"), "54.35", "18.65");
        // Answered late: the page of that lookup is still waiting.
        geocoder.setFound(QStringLiteral("Powoli 1"), "50.0", "20.0", 60000);

        const QString settingsPath = testsupport::tempDir() + QStringLiteral("/settings.ini");
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=sqlite:%1\r\n[Mapa]\r\n"
                           "GeocoderUrl=%2\r\nTileUrl=%3\r\nGeocodeWaitMs=300\r\n"
                           "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\nGeocodeCacheFile=%4\r\n")
                .arg(db, geocoder.url(), geocoder.urlFor(QStringLiteral("/t/{z}/{x}/{y}.png")),
                     testsupport::tempDir() + QStringLiteral("/geocode-cache.sqlite"))
                .toUtf8());
        f.close();
        createWindows(settingsPath);
        Form1->show();
        Form1->showToolsTab();
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    }

    void cleanupTestCase()
    {
        Form1->close();
        destroyWindows();
        scoped.reset();
    }

    void init() { sink.clear(); }

    // Found: the poll reads the point within one tick and stores it for the
    // partner the lookup was started for, even when the list has moved on.
    void lookupFound()
    {
        // A "Znajdz" lookup is not polled and holds up nothing.
        selectPartner(ids.at(0));
        Form1->Edit14->setText(QStringLiteral("Szczecin Polna 1"));
        Form1->Button11->click();
        QCOMPARE(Form1->lookupSerial(), quint64(1));
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());

        lookUp(QStringLiteral("Szczecin Polna 1"));
        QCOMPARE(Form1->LookupPartnerId, ids.at(0));
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Szczecin Polna 1"));

        // Every lookup button does nothing while the lookup is polled.
        const quint64 serial = Form1->lookupSerial();
        Form1->Edit14->setText(QStringLiteral("Inny adres"));
        for (QPushButton *button : {Form1->Button7, Form1->Button16, Form1->Button11})
            button->click();
        QCOMPARE(Form1->lookupSerial(), serial);
        QCOMPARE(Form1->LookupCounter, 1);

        QVERIFY(lookupAnswered());
        QCOMPARE(Form1->MapWindow()->page()->url(), Form1->lookupPageUrl());
        Form1->ADQuery1->next();
        Form1->Timer1Timer();
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->Edit13->text(), QStringLiteral("(53.1, 14.1)"));
        QCOMPARE(stored(ids.at(0)), (QStringList{"53.1", "14.1"}));
        // The definitions were created on the way, after the notice.
        QVERIFY(sink.messages.value(0).startsWith(QStringLiteral("Uwaga, program założy")));
        QVERIFY(!sink.anyError());

        // The next lookup's poll never takes the previous page's answer: not
        // while its own page is coming, nor from the previous page shown
        // again at the same address.
        QFile file(tools::lookupFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray previousPage = file.readAll();
        file.close();
        selectPartner(ids.at(1));
        lookUp(QStringLiteral("Powoli 1"));
        Form1->Timer1Timer();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(previousPage);
        file.close();
        Form1->MapWindow()->loadUrl(Form1->lookupPageUrl());
        QVERIFY(maptest::waitFor([serial] { return lookupAnswer(serial).startsWith(u'('); }));
        Form1->Timer1Timer();
        QCOMPARE(Form1->LookupCounter, 3);
        QVERIFY(stored(ids.at(1)).isEmpty());
        for (int tick = 4; tick <= 9; ++tick)
            Form1->Timer1Timer();
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(stored(ids.at(1)).isEmpty());
    }

    // Never found: eight reads with the counter at 2 to 9, then given up.
    void lookupNeverFound()
    {
        selectPartner(ids.at(2));
        Form1->Edit13->setText(QStringLiteral("bez zmian"));
        lookUp(QStringLiteral("Nigdzie 0"));
        QVERIFY(geocoder.waitForQueries(geocoder.queries().size() + 1));
        for (int tick = 2; tick <= 9; ++tick) {
            Form1->Timer1Timer();
            QCOMPARE(Form1->ProgressBar1->value(), tick);
            QCOMPARE(Form1->LookupCounter, tick == 9 ? 0 : tick);
        }
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->Edit13->text(), QStringLiteral("bez zmian"));
        QVERIFY(stored(ids.at(2)).isEmpty());
    }

    // A lookup whose page cannot be written reports it and frees the buttons.
    void lookupFailsToStart()
    {
        const QString path = tools::lookupFilePath();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        Form1->Button7->click();
        QVERIFY(QDir(path).removeRecursively());
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(sink.errors.size(), 1);
        QVERIFY(sink.errors.at(0).contains(QStringLiteral("googlemap.html")));
    }

    // Quotes, backslashes and markup in the address reach the geocoder and
    // the info window as typed, and break nothing in the page.
    void hostileAddress()
    {
        const QString address =
            QStringLiteral("O'Brien \"K\" </script><script>x=1</script> \\ & <b>1</b>");
        geocoder.setFound(address, "52.5", "16.5");
        Form1->Edit14->setText(address);
        Form1->Button11->click();
        QVERIFY(!sink.anyError());
        const quint64 serial = Form1->lookupSerial();
        QVERIFY(maptest::waitFor([serial] { return lookupAnswer(serial) == "(52.5, 16.5)"; }));
        QCOMPARE(geocoder.queries().constLast(), address);
        QVERIFY(maptest::waitFor([&] {
            return js(QStringLiteral("(document.querySelector('.leaflet-popup-content')||{})"
                                     ".textContent||''"))
                .toString()
                .endsWith(address);
        }));
        QCOMPARE(js(QStringLiteral("typeof x")).toString(), QStringLiteral("undefined"));
    }

    // A save that cannot be done is shown, and nothing is stored.
    void saveRefused_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("partnerId");
        QTest::addColumn<bool>("databaseError");
        QTest::newRow("not a point") << "(abc, def)"
                                     << "4" << false;
        QTest::newRow("no partner") << "(53.5, 14.5)" << QString() << true;
    }
    void saveRefused()
    {
        QFETCH(QString, point);
        QFETCH(QString, partnerId);
        QFETCH(bool, databaseError);
        Form1->Edit13->setText(point);
        Form1->LookupPartnerId = partnerId;
        Form1->Button10->click();
        QCOMPARE(sink.databaseErrors.size(), databaseError ? 1 : 0);
        QCOMPARE(sink.errors.size(), databaseError ? 0 : 1);
        QVERIFY(stored(ids.at(3)).isEmpty());
    }

    // Each step moves on and looks the partner up at its own address; the
    // save goes to that partner. The list is filtered by "N is null".
    void automaticAdd()
    {
        // The steps are taken by the test, not by the timer.
        Form1->Timer2->setInterval(std::numeric_limits<int>::max());
        Form1->Button5->click();
        QVERIFY(Form1->Timer2->isActive());
        QVERIFY(Form1->ADQuery1->filtered());
        QCOMPARE(Form1->ADQuery1->recordCount(), 3); // DELTA has a legacy "N"
        QCOMPARE(Form1->ADQuery1->recNo(), 0);

        const QStringList addresses = {QStringLiteral("Szczecin Leśna 2"),
                                       QStringLiteral("Szczecin Długa 3")};
        const QList<QStringList> points = {{"53.2", "14.2"}, {"53.3", "14.3"}};
        for (int step = 0; step < 2; ++step) {
            geocoder.clearQueries();
            Form1->Timer2Timer();
            QCOMPARE(Form1->edit6->text(), addresses.at(step));
            QCOMPARE(Form1->LookupPartnerId, ids.at(step + 1));
            QVERIFY(lookupAnswered());
            QCOMPARE(geocoder.queries(), QStringList{addresses.at(step)});
            Form1->Timer1->stop();
            Form1->Timer1Timer();
            QCOMPARE(stored(ids.at(step + 1)), points.at(step));
            // The list was read again and stays on the partner.
            QCOMPARE(Form1->ADQuery1->recNo(), step + 1);
        }
        QVERIFY(!sink.anyError());

        // The second click stops the loop; the list is on its first row again.
        Form1->Button5->click();
        QVERIFY(!Form1->Timer2->isActive());
        QCOMPARE(Form1->ADQuery1->recNo(), 0);
        QVERIFY(Form1->ADQuery1->filtered());
        Form1->Timer2->setInterval(5000);
    }

    // The static map: written beside its script, loaded in the browser, one pin
    // per partner with legacy coordinates; the cover panel goes.
    void exportShowsPins()
    {
        Form1->ADQuery1->setFiltered(false);
        Form1->Button4->click();
        QVERIFY(!sink.anyError());
        QCOMPARE(Form1->MapWindow()->page()->url(), QUrl::fromLocalFile(tools::lookupFilePath()));
        QVERIFY(!Form1->Panel3->isVisible());
        QVERIFY(maptest::waitFor([] {
            return js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length"))
                       .toInt() == 1;
        }));
        QCOMPARE(js(QStringLiteral("newpoints.length")).toInt(), 1);
        QCOMPARE(js(QStringLiteral("newpoints[0][3]")).toString(), QStringLiteral("DELTA"));
    }

    // A plot run started while the browser shows a generated page brings the
    // interactive page back first; it switches the list's filter off and
    // stops the automatic add.
    void plotAfterExport()
    {
        QVERIFY(!Form1->MapWindow()->showsMapPage());
        Form1->ADQuery1->setFiltered(true);
        Form1->Timer2->setInterval(std::numeric_limits<int>::max());
        Form1->Timer2->start();
        Form1->Button9->click();
        QVERIFY(!Form1->Timer2->isActive());
        Form1->Timer2->setInterval(5000);
        QVERIFY2(!sink.anyError(),
                 qPrintable(sink.errors.join('\n') + sink.databaseErrors.join('\n')));
        QVERIFY(Form1->MapWindow()->showsMapPage());
        QVERIFY(!Form1->ADQuery1->filtered());
        QVERIFY(Form1->MapWindow()
                    ->evaluate(QStringLiteral("map.getBounds().contains([53.1, 14.1])"))
                    .toBool());
    }

    // The distance calculator with the system's decimal separator.
    void distance_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("lat1");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("point") << QChar(u'.') << "52"
                               << "232.948876495343" << QString();
        QTest::newRow("comma") << QChar(u',') << "52"
                               << "232,948876495343" << QString();
        QTest::newRow("point refuses 52,5") << QChar(u'.') << "52,5"
                                            << "0"
                                            << "'52,5' is not a valid floating point value";
        QTest::newRow("comma refuses 52.5") << QChar(u',') << "52.5"
                                            << "0"
                                            << "'52.5' is not a valid floating point value";
    }
    void distance()
    {
        QFETCH(QChar, separator);
        QFETCH(QString, lat1);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Form1->DecimalSeparator = separator;
        Form1->Edit1->setText(lat1);
        Form1->Edit5->setText(QStringLiteral("0"));
        Form1->Button2->click();
        QCOMPARE(Form1->Edit5->text(), result);
        QCOMPARE(sink.errors, error.isEmpty() ? QStringList() : QStringList{error});
    }
};

MAP_TEST_MAIN(TestToolsTab)
#include "test_toolstab.moc"
