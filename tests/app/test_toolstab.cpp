// The tools tab on the real main window: a SQLite database built by the test,
// the lookup and export pages in the real browser, a loopback geocoder. The
// timers are not left to run: their tick handlers are called directly.

#include "app/Startup.h"
#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "search/DataSource.h"
#include "settings/CredentialStore.h"
#include "tests/map/MapTestUtil.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/GeocoderServer.h"
#include "tests/support/TestSupport.h"
#include "tools/AddressLookup.h"
#include "tools/StaticMapExport.h"
#include "ui/GlassButton.h"
#include "ui/Messages.h"
#include "windows/DbSearchEdit.h"
#include "windows/Unitmap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <limits>

namespace
{

// Runs a script in a browser page and waits for its value.
QVariant jsIn(QWebEnginePage *page, const QString &script)
{
    QVariant value;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    maptest::waitFor([&] { return done; });
    return value;
}

// The browser page the generated pages (lookup, static map) are shown in:
// the tools tab's own.
QWebEnginePage *pageOfLookups()
{
    return Form1->ToolsBrowser->page();
}

QVariant js(const QString &script)
{
    return jsIn(pageOfLookups(), script);
}

// True once the browser shows the last lookup's page.
bool lookupPageShown()
{
    const quint64 serial = Form1->lookupSerial();
    return maptest::waitFor([serial] {
        return jsIn(pageOfLookups(),
                    QStringLiteral("(document.querySelector('meta[name=\"%1\"]')||{}).content")
                        .arg(tools::AddressLookupPage::markName()))
                       .toString() == QString::number(serial) &&
               !pageOfLookups()->isLoading();
    });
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

// Waits until the geocoder of the page shown says how its search went.
bool geocoderSaid(const QString &status)
{
    return maptest::waitFor([status] {
        return jsIn(pageOfLookups(), QStringLiteral("typeof GClientGeocoder == 'function' ? "
                                                    "GClientGeocoder.lastStatus : ''"))
                   .toString() == status;
    });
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
    const QStringList codes = {"ALFA", "BETA", "GAMMA", "DELTA", "EPSILON", "ZETA", "ETA", "THETA"};
    QStringList questions; // asked before a store
    bool answerYes = true;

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

    // Chooses the partner on the tab as a user does: the beginning of its
    // code typed into JvDBSearchEdit1.
    void selectPartner(const QString &partnerId)
    {
        const QString code = codes.at(ids.indexOf(partnerId));
        Form1->JvDBSearchEdit1->setFocus(Qt::TabFocusReason);
        QVERIFY(Form1->JvDBSearchEdit1->hasFocus());
        QTest::keyClicks(Form1->JvDBSearchEdit1, code);
        Form1->Edit14->setFocus(Qt::TabFocusReason);
        QVERIFY(Form1->lookupPartner());
        QCOMPARE(Form1->lookupPartner()->code, code);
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
            Partner{"EPSILON", "Epsilon", 1, 0, "70-005", "Wąska", "5", "Szczecin"},
            Partner{"ZETA", "Zeta", 0, 1, "70-006", "Zeta", "6", "Nigdzie"},
            Partner{"ETA", "Eta", 1, 0, "70-007", "Krótka", "7", "Szczecin"},
            Partner{"THETA", "Theta", 1, 0, "", "", "", ""}, // no address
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
        geocoder.setFound(QStringLiteral("Szczecin Wąska 5"), "53.5", "14.5");
        geocoder.setFound(QStringLiteral("Szczecin Krótka 7"), "53.7", "14.7");
        geocoder.setAnswer(QStringLiteral("Zepsute 1"), 500, "blad");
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
        Form1->ask = [this](const QString &question) {
            questions << question;
            return answerYes;
        };
        Form1->show();
        Form1->showToolsTab();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    }

    void cleanupTestCase()
    {
        Form1->close();
        destroyWindows();
        scoped.reset();
    }

    void init()
    {
        sink.clear();
        questions.clear();
        answerYes = true;
    }

    // Before a partner is chosen the tab says so, and the partner lookups
    // ask for one instead of taking the first of the list.
    void noPartnerChosen()
    {
        QVERIFY(!Form1->lookupPartner());
        QVERIFY(Form1->PartnerLabel->text().startsWith(QStringLiteral("Kontrahent: nie wybrano")));
        for (QPushButton *button : {Form1->Button7, Form1->Button16}) {
            sink.clear();
            button->click();
            QCOMPARE(sink.messages.size(), 1);
            QVERIFY(sink.messages.at(0).startsWith(QStringLiteral("Najpierw wybierz kontrahenta")));
        }
        QCOMPARE(Form1->LookupCounter, 0);
        QCOMPARE(Form1->lookupSerial(), quint64(0));
    }

    // JvDBSearchEdit1 chooses the partner; the label beside the buttons names
    // it, "Znajdz i Dodaj" gets its address and the first "Znajdz" looks that
    // address up, with its outcome on the tab.
    void partnerChosenOnTheTab()
    {
        selectPartner(ids.at(1));
        QCOMPARE(Form1->PartnerLabel->text(),
                 QStringLiteral("Kontrahent: BETA – Beta, Szczecin Leśna 2"));
        QCOMPARE(Form1->JvDBSearchEdit1->text(), QStringLiteral("BETA"));
        QCOMPARE(Form1->edit6->text(), QStringLiteral("Szczecin Leśna 2"));
        Form1->Button16->click();
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(lookupAnswered());
        QTRY_COMPARE_WITH_TIMEOUT(
            Form1->ToolsStatus->text(),
            QStringLiteral("Znaleziono adres „Szczecin Leśna 2”: (53.2, 14.2)."), 5000);
        QVERIFY(stored(ids.at(1)).isEmpty());
        QVERIFY(questions.isEmpty());
    }

    // Found: the poll reads the point within one tick and stores it for the
    // partner the lookup was started for, even when the list has moved on.
    void lookupFound()
    {
        // A "Znajdz" lookup is not polled and holds up nothing.
        selectPartner(ids.at(0));
        Form1->Edit14->setText(QStringLiteral("Szczecin Polna 1"));
        const quint64 before = Form1->lookupSerial();
        Form1->Button11->click();
        QCOMPARE(Form1->lookupSerial(), before + 1);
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
        // Shown on the tools tab, where the user is; the map tab keeps the
        // interactive map.
        QCOMPARE(pageOfLookups()->url(), Form1->lookupPageUrl());
        QVERIFY(Form1->ToolsBrowser->isVisible());
        QVERIFY(Form1->MapWindow()->showsMapPage());
        Form1->ADQuery1->next();
        Form1->Timer1Timer();
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->Edit13->text(), QStringLiteral("(53.1, 14.1)"));
        // Asked first, as the lookup was started by hand.
        QCOMPARE(questions, QStringList{QStringLiteral("Zapisać położenie dla kontrahenta ALFA?")});
        QCOMPARE(stored(ids.at(0)), (QStringList{"53.1", "14.1"}));
        QCOMPARE(Form1->ToolsStatus->text(),
                 QStringLiteral("Zapisano położenie kontrahenta ALFA: (53.1, 14.1)."));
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
        pageOfLookups()->load(Form1->lookupPageUrl());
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
        QVERIFY(geocoderSaid(QStringLiteral("notfound")));
        for (int tick = 2; tick <= 9; ++tick) {
            Form1->Timer1Timer();
            QCOMPARE(Form1->ProgressBar1->value(), tick);
            QCOMPARE(Form1->LookupCounter, tick == 9 ? 0 : tick);
        }
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->Edit13->text(), QStringLiteral("bez zmian"));
        QVERIFY(stored(ids.at(2)).isEmpty());
        QCOMPARE(Form1->ToolsStatus->text(), QStringLiteral("Nie znaleziono adresu „Nigdzie 0”."));
    }

    // A geocoder that fails: the tab says it does not answer.
    void lookupUnreachable()
    {
        selectPartner(ids.at(2));
        lookUp(QStringLiteral("Zepsute 1"));
        QVERIFY(geocoderSaid(QStringLiteral("failed")));
        while (Form1->LookupCounter > 0)
            Form1->Timer1Timer();
        QCOMPARE(Form1->ToolsStatus->text(), QStringLiteral("Usługa geokodowania nie odpowiada."));
        QVERIFY(stored(ids.at(2)).isEmpty());
    }

    // "Nie" to the question stores nothing, and the tab says so.
    void storeDeclined()
    {
        selectPartner(ids.at(2));
        answerYes = false;
        lookUp(QStringLiteral("Szczecin Długa 3"));
        QVERIFY(lookupAnswered());
        Form1->Timer1Timer();
        QCOMPARE(Form1->LookupCounter, 0);
        QCOMPARE(questions,
                 QStringList{QStringLiteral("Zapisać położenie dla kontrahenta GAMMA?")});
        QVERIFY(stored(ids.at(2)).isEmpty());
        QCOMPARE(Form1->ToolsStatus->text(),
                 QStringLiteral("Nie zapisano położenia kontrahenta GAMMA."));
    }

    // A tick that comes while the previous read waits for the page counts:
    // a page that answers slowly does not stretch the eight seconds.
    void pollTicksCountWhileReading()
    {
        selectPartner(ids.at(2));
        lookUp(QStringLiteral("Nigdzie 0"));
        QVERIFY(lookupPageShown());
        // The page's script is busy for two seconds: the first read waits.
        pageOfLookups()->runJavaScript(
            QStringLiteral("var t0 = Date.now(); while (Date.now() - t0 < 2000) {}"));
        Form1->Timer1->setInterval(100);
        Form1->Timer1->start();
        QElapsedTimer clock;
        clock.start();
        Form1->Timer1Timer();
        Form1->Timer1->setInterval(1000);
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());
        QVERIFY(clock.elapsed() < 4000);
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

    // The walk looks every partner of the list without a legacy "N" up once,
    // in order, each at its own address, waits for each lookup, stores
    // without asking, passes over partners with a stored position and ends
    // by itself with its summary; the filter goes with it. Started again it
    // looks up only what is left; stopped, it says so.
    void automaticAdd()
    {
        // The steps are taken by the test, not by the timer.
        Form1->Timer2->setInterval(std::numeric_limits<int>::max());
        // ALFA has its position from lookupFound; DELTA a legacy "N".
        const QList<int> walked = {1, 2, 4, 5, 6};
        const QList<QStringList> points = {
            {"53.2", "14.2"}, {"53.3", "14.3"}, {"53.5", "14.5"}, {}, {"53.7", "14.7"}};
        Form1->Button5->click();
        QVERIFY(Form1->walking());
        QVERIFY(Form1->Timer2->isActive());
        QVERIFY(Form1->ADQuery1->filtered());
        for (int step = 0; step < walked.size(); ++step) {
            const int partner = walked.at(step);
            QCOMPARE(Form1->LookupCounter, 1);
            QCOMPARE(Form1->LookupPartnerId, ids.at(partner));
            QCOMPARE(Form1->lookupPartner()->code, codes.at(partner));
            QVERIFY(Form1->PartnerLabel->text().contains(codes.at(partner)));
            // A step while the lookup is still polled waits for it.
            Form1->Timer2Timer();
            QCOMPARE(Form1->LookupPartnerId, ids.at(partner));
            Form1->Timer1->stop();
            QVERIFY(lookupPageShown());
            QVERIFY(geocoderSaid(points.at(step).isEmpty() ? QStringLiteral("notfound")
                                                           : QStringLiteral("found")));
            while (Form1->LookupCounter > 0)
                Form1->Timer1Timer();
            QCOMPARE(stored(ids.at(partner)),
                     points.at(step).isEmpty() ? QStringList() : points.at(step));
            if (step + 1 < walked.size()) {
                QVERIFY(Form1->walking());
                Form1->Timer2Timer();
            }
        }
        // THETA has no address: not found without asking the geocoder.
        QVERIFY(Form1->walking());
        geocoder.clearQueries();
        Form1->Timer2Timer();
        QVERIFY(geocoder.queries().isEmpty());
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->walking());
        QVERIFY(!Form1->Timer2->isActive());
        QVERIFY(!Form1->ADQuery1->filtered());
        QCOMPARE(Form1->ToolsStatus->text(),
                 QStringLiteral("Automatyczne dodawanie zakończone. Dodano: 4, Nie znaleziono: 2, "
                                "Pominięto (mają już położenie): 1"));
        QVERIFY(questions.isEmpty());
        QVERIFY(!sink.anyError());

        // Again: only ZETA is left; the second click stops the walk and its lookup.
        Form1->Button5->click();
        QVERIFY(Form1->walking());
        QCOMPARE(Form1->LookupPartnerId, ids.at(5));
        QCOMPARE(Form1->LookupCounter, 1);
        Form1->Button5->click();
        QVERIFY(!Form1->walking());
        QCOMPARE(Form1->LookupCounter, 0);
        QVERIFY(!Form1->Timer1->isActive());
        QVERIFY(!Form1->Timer2->isActive());
        QVERIFY(!Form1->ADQuery1->filtered());
        QCOMPARE(Form1->ToolsStatus->text(),
                 QStringLiteral("Automatyczne dodawanie przerwane. Dodano: 0, Nie znaleziono: 0, "
                                "Pominięto (mają już położenie): 4"));
        Form1->Timer2->setInterval(5000);
    }

    // The static map: written beside its script, shown in the tools tab's
    // browser (the map tab has never been shown), one pin per partner with
    // legacy coordinates; the map fills the browser.
    void exportShowsPins()
    {
        Form1->ADQuery1->setFiltered(false);
        QVERIFY(!Form1->WebBrowser1->isVisible());
        Form1->Button4->click();
        QVERIFY(!sink.anyError());
        QCOMPARE(pageOfLookups()->url(), QUrl::fromLocalFile(tools::lookupFilePath()));
        QVERIFY(Form1->ToolsBrowser->isVisible());
        QVERIFY(Form1->MapWindow()->showsMapPage());
        QVERIFY(Form1->ToolsBrowser->height() > 300);
        QCOMPARE(js(QStringLiteral("document.getElementById('map').style.width")).toString(),
                 QStringLiteral("%1px").arg(Form1->ToolsBrowser->width() - 50));
        QCOMPARE(js(QStringLiteral("document.getElementById('map').style.height")).toString(),
                 QStringLiteral("%1px").arg(Form1->ToolsBrowser->height() - 50));
        QVERIFY(maptest::waitFor([] {
            return js(QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length"))
                       .toInt() == 1;
        }));
        QCOMPARE(js(QStringLiteral("newpoints.length")).toInt(), 1);
        QCOMPARE(js(QStringLiteral("newpoints[0][3]")).toString(), QStringLiteral("DELTA"));
    }

    // A plot run after the export: the interactive page is there; the run
    // switches the list's filter off and stops the automatic add.
    void plotAfterExport()
    {
        QVERIFY(Form1->MapWindow()->showsMapPage());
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

    // After a plot run the shared query holds the run's text: the export
    // opens the legacy partner list again and writes its pins.
    void exportAfterPlotRun()
    {
        // The run showed the map tab; the way back to the tools is there.
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
        QVERIFY(Form1->ToolsBack->isVisible());
        Form1->ToolsBack->click();
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
        QVERIFY(!tools::holdsLegacyPartnerList(*Form1->ADQuery1));
        Form1->Button4->click();
        QVERIFY2(!sink.anyError(),
                 qPrintable(sink.errors.join('\n') + sink.databaseErrors.join('\n')));
        QVERIFY(tools::holdsLegacyPartnerList(*Form1->ADQuery1));
        QVERIFY(maptest::waitFor([] {
            return jsIn(pageOfLookups(),
                        QStringLiteral("typeof newpoints == 'object' ? newpoints.length : -1"))
                       .toInt() == 1;
        }));
    }

    // The pages change only through the glass buttons: the tab widget's own
    // keys reach no hidden page.
    void pageKeysReachNoPage_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+PgDn") << int(Qt::Key_PageDown) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+PgUp") << int(Qt::Key_PageUp) << int(Qt::ControlModifier);
    }
    void pageKeysReachNoPage()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Form1->AdvGlassButton2->click();
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet4);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(Form1->Edit7, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet4);
        Form1->showToolsTab();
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
