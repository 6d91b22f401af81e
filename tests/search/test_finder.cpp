// The partner finder window over a real SQLite database: opening, the modal
// display, "Anuluj" keeping the row, "Pokaż" and its refusals, the run of one
// partner on the real map page with a loopback geocoder.

#include "tests/support/MainWindowStandIn.h"

#include "map/MapBridge.h"
#include "map/MapSettings.h"
#include "windows/UnitM2.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "windows/Unit3map.h"
#include "tests/support/GeocoderServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>

using standin::Partner;

namespace
{

// The message expected when "Pokaż" finds no server name set.
const QString firstRunNotice =
    QStringLiteral("Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL");

// Partners for most tests. ALFA is the first one the finder lists; UKRYTY, with both numbers 0, is
// not listed at all, which searchInTheWindow relies on; ŻUK tests typing non-ASCII letters.
QList<Partner> somePartners()
{
    return {
        {QStringLiteral("ALFA"), QStringLiteral("Alfa Budowa")},
        {QStringLiteral("BETA"), QStringLiteral("Beta Handel"), 0, 1},
        {QStringLiteral("UKRYTY"), QStringLiteral("Ukryty"), 0, 0},
        {QStringLiteral("KOW"), QStringLiteral("Kowalski Jan")},
        {QStringLiteral("ŻUK"), QStringLiteral("Żukowski i Syn"), 1, 1},
    };
}

// The finder, its progress window and the main window stand-in.
struct Fixture {
    // Members are built in declaration order, which the initializer list follows: the database
    // file first, then the host on it, the progress window on the host's session and window, and
    // the finder on all three. Destruction runs the other way, finder first. The main window is
    // shown at a fixed place so the finder's centring can be checked.
    explicit Fixture(const QList<Partner> &partners)
        : path(standin::createDatabase(partners)), host(path),
          progress(host.session, &host.window_), finder(host.session, &host, &progress)
    {
        host.window_.move(100, 80);
        host.window_.show();
    }
    QString path;
    standin::Host host;
    TForm2 progress;
    TForm3 finder;

    // Id of the finder query's current row, the partner the finder would show.
    QString currentId() const { return finder.ADQuery1->fieldByName(QStringLiteral("knt_kntid")); }
    // Looks the id up by code in the database file directly, apart from the finder's own query;
    // QStringList::value(0) gives an empty string when no row matches.
    QString idOf(const QString &code)
    {
        standin::DirectDb direct(path);
        return direct
            .column(QStringLiteral("select Knt_KntId from kontrahenci where Knt_Kod = '") + code +
                    QStringLiteral("'"))
            .value(0);
    }
};

// Runs openAndShow and, once the finder is shown and active, `body`; the
// finder is closed afterwards if the body left it open. Returns whether the
// body ran (it does not when the finder is not shown).
bool whileShown(TForm3 &finder, const std::function<void()> &body)
{
    // Set by the timer; whileShown returns only after the timer has fired, so the reference stays
    // valid.
    bool ran = false;
    // Posted before openAndShow, so it fires inside the finder's modal loop once the finder is up.
    // If opening fails and nothing is shown, it fires in the processEvents call below and leaves
    // ran false.
    QTimer::singleShot(0, &finder, [&] {
        if (!finder.isVisible())
            return;
        ran = true;
        // A failing QVERIFY inside body returns only from body; the failure is still recorded and
        // the finder is closed below.
        if (QTest::qWaitForWindowActive(&finder))
            body();
        else
            QTest::qFail("the finder did not become active", __FILE__, __LINE__);
        // Closing ends the modal loop so openAndShow can return; a body that already closed the
        // finder skips this.
        if (finder.isVisible())
            finder.done(QDialog::Rejected);
    });
    finder.openAndShow();
    QCoreApplication::processEvents(); // a timer that found no finder
    return ran;
}

void typeInto(QLineEdit *edit, const QString &text)
{
    // Focus is set first so the edit receives the keys as it would from a user tabbing in.
    edit->setFocus(Qt::TabFocusReason);
    for (const QChar c : text) {
        // ASCII letters go through keyClicks, which maps them to key codes; letters such as ż have
        // no Qt key code, so they are sent as text with Key_unknown.
        if (c.unicode() < 128)
            QTest::keyClicks(edit, QString(c));
        else // a Polish letter, as a keyboard layout delivers it
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Four codes behind one prefix: the inline completion shows STALPLAST, the
// list under the edit all four.
QList<Partner> stalPartners()
{
    // With "żu" the name list holds only the names starting with Ż or ż; ZUZIA, with a plain Z, is
    // left out.
    return {
        {QStringLiteral("STALPLAST"), QStringLiteral("Stalplast Profile")},
        {QStringLiteral("STALMET"), QStringLiteral("Stalmet Konstrukcje"), 0, 1},
        {QStringLiteral("STALROL"), QStringLiteral("Stalrol Blachy")},
        {QStringLiteral("STALSAN"), QStringLiteral("Stalsan Instalacje"), 1, 1},
        {QStringLiteral("ŻUK"), QStringLiteral("Żukowski i Syn")},
        {QStringLiteral("ZUZIA"), QStringLiteral("Zuzia Kwiaty")},
        {QStringLiteral("ŻURAW"), QStringLiteral("żurawie Pomorskie"), 0, 1},
    };
}

// First-column text of every row in the edit's match list, in the order the popup shows them.
QStringList listed(const DbSearchEdit *edit)
{
    QStringList values;
    const QAbstractItemModel *model = edit->matchList()->completionModel();
    for (int i = 0; i < model->rowCount(); ++i)
        values << model->index(i, 0).data().toString();
    return values;
}

} // namespace

class TestFinder : public QObject
{
    Q_OBJECT

  private:
    // Collects messages and errors; installed for the whole run in initTestCase and emptied before
    // each test by init.
    ui::RecordingSink sink;
    // Owned here so the sink stays installed until the test object is destroyed.
    std::unique_ptr<ui::ScopedSink> scoped;

  private slots:
    void initTestCase() { scoped = std::make_unique<ui::ScopedSink>(&sink); }
    void init() { sink.clear(); }

    void window()
    {
        Fixture f(somePartners());
        TForm3 &w = f.finder;
        QCOMPARE(w.windowTitle(), QStringLiteral("Wyszukiwarka Kontrahentów"));
        QCOMPARE(w.size(), QSize(395, 150));
        // Minimum and maximum size are equal, so the window cannot be resized.
        QCOMPARE(w.minimumSize(), w.maximumSize()); // not resizable
        QCOMPARE(w.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QCOMPARE(w.Label1->text(), QStringLiteral("Kod"));
        QCOMPARE(w.Label1->pos(), QPoint(8, 8));
        QCOMPARE(w.edit6->geometry(), QRect(12, 24, 373, 21));
        QCOMPARE(w.edit6->dataField(), QStringLiteral("knt_kod"));
        QCOMPARE(w.Label2->text(), QStringLiteral("Nazwa"));
        QCOMPARE(w.Label2->pos(), QPoint(8, 48));
        QCOMPARE(w.JvDBSearchEdit1->geometry(), QRect(12, 64, 373, 21));
        QCOMPARE(w.JvDBSearchEdit1->dataField(), QStringLiteral("knt_nazwa1"));
        QCOMPARE(w.Button1->text(), QStringLiteral("Pokaż"));
        QCOMPARE(w.Button1->geometry(), QRect(16, 112, 75, 25));
        QCOMPARE(w.Button2->text(), QStringLiteral("Anuluj"));
        QCOMPARE(w.Button2->geometry(), QRect(304, 112, 75, 25));

        // shown is false if openAndShow returned without showing the finder, and then none of the
        // checks inside run.
        bool shown = whileShown(w, [&] {
            QVERIFY(w.isModal());
            QCOMPARE(QApplication::activeModalWidget(), &w);
            // Centred over the main window.
            const QPoint delta =
                w.frameGeometry().center() - f.host.window_.frameGeometry().center();
            // One pixel of slack allows for halving an odd difference in width or height.
            QVERIFY2(delta.manhattanLength() <= 1, "not centred over the main window");
            // The first listed partner; the code edit has the focus and is empty.
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("ALFA")));
            QCOMPARE(QApplication::focusWidget(), w.edit6);
            QCOMPARE(w.edit6->text(), QString());
            // The two edits agree: no code, no name.
            QCOMPARE(w.JvDBSearchEdit1->text(), QString());
            // Tab order: code, name, "Pokaż", "Anuluj".
            const QList<QWidget *> order{w.JvDBSearchEdit1, w.Button1, w.Button2, w.edit6};
            for (QWidget *next : order) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), next);
                // Left empty, an edit takes the current partner back in both.
                if (next == w.Button1) {
                    QCOMPARE(w.edit6->text(), QStringLiteral("ALFA"));
                    QCOMPARE(w.JvDBSearchEdit1->text(), QStringLiteral("Alfa Budowa"));
                }
            }
            QCOMPARE(w.JvDBSearchEdit1->text(), QString());
            // Escape rejects the dialog; the closing step in whileShown then finds it hidden and
            // does nothing.
            QTest::keyClick(w.edit6, Qt::Key_Escape);
            QVERIFY(!w.isVisible());
        });
        QVERIFY(shown);
        QVERIFY(!sink.anyError());
    }

    void searchInTheWindow()
    {
        Fixture f(somePartners());
        TForm3 &w = f.finder;
        whileShown(w, [&] {
            // The inline completion fills the whole name, and the code edit follows the row it
            // found.
            typeInto(w.JvDBSearchEdit1, QStringLiteral("żu"));
            QCOMPARE(w.JvDBSearchEdit1->text(), QStringLiteral("Żukowski i Syn"));
            QCOMPARE(w.edit6->text(), QStringLiteral("ŻUK"));
            // UKRYTY is not listed, so the text stays as typed and the row stays on ŻUK.
            typeInto(w.edit6, QStringLiteral("ukr")); // neither customer nor competitor
            QCOMPARE(w.edit6->text(), QStringLiteral("ukr"));
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("ŻUK")));
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        // Closing with "Anuluj" leaves the dialog's result Rejected.
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void matchListShowsEveryPartnerWithThePrefix_data()
    {
        // The code list shows each code, two spaces, a dash, two spaces and the name, yet choosing
        // a row puts only the code in the edit; the name list matches ż and Ż alike.
        QTest::addColumn<bool>("byName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("chosen");
        // The code list names each partner too.
        QTest::newRow("code") << false << "stal"
                              << QStringList{"STALPLAST  –  Stalplast Profile",
                                             "STALMET  –  Stalmet Konstrukcje",
                                             "STALROL  –  Stalrol Blachy",
                                             "STALSAN  –  Stalsan Instalacje"}
                              << "STALSAN";
        QTest::newRow("name, Polish letters")
            << true << "żu" << QStringList{"Żukowski i Syn", "żurawie Pomorskie"}
            << "żurawie Pomorskie";
    }

    void matchListShowsEveryPartnerWithThePrefix()
    {
        QFETCH(bool, byName);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, chosen);
        Fixture f(stalPartners());
        TForm3 &w = f.finder;
        // Each row works in one of the two edits; either way the code edit must end up showing the
        // chosen partner's code.
        DbSearchEdit *edit = byName ? w.JvDBSearchEdit1 : w.edit6;
        whileShown(w, [&] {
            typeInto(edit, typed);
            QAbstractItemView *popup = edit->matchList()->popup();
            // Several matches open the list under the edit.
            QVERIFY(popup->isVisible());
            QCOMPARE(listed(edit), expected);

            // The last one listed is chosen from the list.
            popup->setCurrentIndex(
                edit->matchList()->completionModel()->index(int(expected.size()) - 1, 0));
            // The last row, index expected.size() - 1, is row 3, STALSAN, for the codes and row 1,
            // ŻURAW's name, for the names; Return takes it, closes the list and moves the finder's
            // row.
            QTest::keyClick(popup, Qt::Key_Return);
            QVERIFY(!popup->isVisible());
            QCOMPARE(edit->text(), chosen);
            QCOMPARE(f.currentId(),
                     f.idOf(byName ? QStringLiteral("ŻURAW") : QStringLiteral("STALSAN")));
            QCOMPARE(w.edit6->text(), byName ? QStringLiteral("ŻURAW") : QStringLiteral("STALSAN"));
        });
        QVERIFY(!sink.anyError());
    }

    // Text that matches no partner is marked, stays when the edit loses the
    // focus and is refused by "Pokaż" instead of the partner left current.
    void unmatchedTextIsNotShown()
    {
        Fixture f(stalPartners());
        TForm3 &w = f.finder;
        // Counts runs, which must stay at 0 since "Pokaż" is refused.
        QSignalSpy runs(&f.progress, &TForm2::runStarted);
        whileShown(w, [&] {
            typeInto(w.edit6, QStringLiteral("STALP"));
            // STALP completes inline to the first code behind it.
            QCOMPARE(w.edit6->text(), QStringLiteral("STALPLAST"));
            QVERIFY(!w.edit6->property("noMatch").toBool());
            // Ctrl+A selects the completed text so XYZ replaces all of it; the edit then marks
            // itself with the noMatch property.
            QTest::keyClick(w.edit6, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w.edit6, QStringLiteral("XYZ"));
            QCOMPARE(w.edit6->text(), QStringLiteral("XYZ"));
            QVERIFY(w.edit6->property("noMatch").toBool());
            // The name edit does not go on naming the partner before.
            QCOMPARE(w.JvDBSearchEdit1->text(), QString());

            // The refusal quotes the typed text; the finder stays open and the text is kept for
            // correcting.
            QTest::mouseClick(w.Button1, Qt::LeftButton); // "Pokaż"
            QCOMPARE(sink.messages,
                     QStringList{QStringLiteral("Nie znaleziono kontrahenta „XYZ”.")});
            QVERIFY(w.isVisible());
            QCOMPARE(w.edit6->text(), QStringLiteral("XYZ"));

            // A partner found by name moves the row; the code edit follows.
            typeInto(w.JvDBSearchEdit1, QStringLiteral("stalr"));
            QCOMPARE(w.edit6->text(), QStringLiteral("STALROL"));
            QVERIFY(!w.edit6->property("noMatch").toBool());
            QVERIFY(w.edit6->unmatchedText().isEmpty());
        });
        QCOMPARE(runs.count(), 0);
        QVERIFY(!sink.anyError());
    }

    void cancelKeepsTheRowWithoutReading()
    {
        Fixture f(somePartners());
        TForm3 &w = f.finder;
        whileShown(w, [&] {
            typeInto(w.edit6, QStringLiteral("ko"));
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("KOW")));
            QTest::mouseClick(w.Button2, Qt::LeftButton); // "Anuluj"
            QVERIFY(!w.isVisible());
        });
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // The query stays open after "Anuluj", so the next opening shows the same row without
        // reading the table again; rows is the count before the insert below.
        QVERIFY(w.ADQuery1->active());
        const int rows = w.ADQuery1->recordCount();

        // A partner added meanwhile is not listed while the query stays open.
        standin::DirectDb(f.path).addPartner(
            {QStringLiteral("AAA"), QStringLiteral("Nowy Partner")});
        whileShown(w, [&] {
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("KOW")));
            QCOMPARE(w.edit6->text(), QStringLiteral("KOW"));
            QCOMPARE(w.JvDBSearchEdit1->text(), QStringLiteral("Kowalski Jan"));
            // "nowy" finds nothing in the list that was not read again, so the text stays as typed
            // and the row stays on KOW.
            typeInto(w.JvDBSearchEdit1, QStringLiteral("nowy"));
            QCOMPARE(w.JvDBSearchEdit1->text(), QStringLiteral("nowy"));
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("KOW")));
        });
        QCOMPARE(w.ADQuery1->recordCount(), rows);

        // Closing the connection ("Zaloguj") closes the finder query; the next
        // opening reads the partners again.
        f.host.session.ADConnection1()->close();
        QVERIFY(!w.ADQuery1->active());
        whileShown(w, [&] {
            QCOMPARE(w.ADQuery1->recordCount(), rows + 1);
            typeInto(w.JvDBSearchEdit1, QStringLiteral("nowy"));
            QCOMPARE(w.JvDBSearchEdit1->text(), QStringLiteral("Nowy Partner"));
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("AAA")));
        });
        QVERIFY(!sink.anyError());
    }

    void openingErrorIsReportedAndNothingShown()
    {
        Fixture f(somePartners());
        // Without the table, the finder's query cannot open.
        standin::DirectDb(f.path).exec(QStringLiteral("drop table kontrahenci"));
        bool shown = true;
        // ui::guard returns false when opening fails; exactly one database error is recorded,
        // naming the missing table, and the finder stays hidden with its query closed.
        const bool ok = ui::guard([&] { shown = whileShown(f.finder, [] {}); });
        QVERIFY(!ok);
        QCOMPARE(sink.databaseErrors.size(), 1);
        QVERIFY(sink.databaseErrors.first().contains(QStringLiteral("kontrahenci")));
        QVERIFY(!f.finder.isVisible());
        QVERIFY(!f.finder.ADQuery1->active());
        Q_UNUSED(shown);
    }

    void showWithoutServerName()
    {
        Fixture f(somePartners());
        TForm3 &w = f.finder;
        QSignalSpy runs(&f.progress, &TForm2::runStarted);
        whileShown(w, [&] {
            typeInto(w.edit6, QStringLiteral("kow"));
            // The name is cleared after the finder opened, so it is the click that must notice it.
            f.host.serverName.clear(); // the server name was emptied on the configuration tab
            QTest::mouseClick(w.Button1, Qt::LeftButton); // "Pokaż"
            QCOMPARE(sink.messages, QStringList{firstRunNotice});
            QVERIFY(w.isVisible()); // the finder stays open
            // The host is sent to its configuration tab with its cover up, while the finder stays
            // open with both buttons usable.
            QVERIFY(f.host.configurationShown);
            QVERIFY(f.host.coverVisible);
            QVERIFY(f.host.session.AttrIdN().isEmpty()); // no definitions sought
            QVERIFY(w.Button1->isEnabled());
            QVERIFY(w.Button2->isEnabled());
            QTest::mouseClick(w.Button2, Qt::LeftButton);
            QVERIFY(!w.isVisible());
        });
        QCOMPARE(runs.count(), 0);
        QVERIFY(!sink.anyError());
    }

    void showWithAnEmptyList()
    {
        // The only partner has both numbers 0, so the finder's list is empty.
        Fixture f({{QStringLiteral("INNY"), QStringLiteral("Ani odbiorca, ani konkurent"), 0, 0}});
        TForm3 &w = f.finder;
        QSignalSpy runs(&f.progress, &TForm2::runStarted);
        whileShown(w, [&] {
            QCOMPARE(w.ADQuery1->recordCount(), 0);
            QCOMPARE(w.edit6->text(), QString());
            QCOMPARE(w.JvDBSearchEdit1->text(), QString());
            // Cleared so the check below sees only what the click reported.
            sink.clear();
            QTest::mouseClick(w.Button1, Qt::LeftButton);
            QVERIFY(sink.messages.contains(QStringLiteral("Brak kontrahentów do pokazania.")));
            QVERIFY(w.isVisible());
        });
        QCOMPARE(runs.count(), 0);
        QVERIFY(!sink.anyError());
    }

    // "Pokaż" places and geocodes the current partner only, refuses a second
    // run and closing while it works, and closes the finder when it has ended.
    void showRunsOnePartnerAndCloses()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        QList<Partner> partners{
            {QStringLiteral("KVXDUMMY"), QStringLiteral("id 1 is never placed")}};
        // Only BETA is given an address: postcode, street, number and city.
        partners += {
            {QStringLiteral("ALFA"), QStringLiteral("Alfa Budowa")},
            {QStringLiteral("BETA"), QStringLiteral("Beta Handel"), 0, 1, QStringLiteral("31-042"),
             QStringLiteral("Rynek Główny"), QStringLiteral("1"), QStringLiteral("Kraków")},
            {QStringLiteral("GAMMA"), QStringLiteral("Gamma Trans")},
        };
        Fixture f(partners);
        // The loopback geocoder answers this one query, the address joined as postcode, street
        // with number, and city, with a latitude and a longitude.
        geocoder.setFound(QStringLiteral("31-042, Rynek Główny 1, Kraków"),
                          QStringLiteral("50.061"), QStringLiteral("19.937"));

        webmap::MapSettings settings;
        // Tiles and geocoding both go to the loopback server, so the map page needs no network.
        settings.tileUrl = geocoder.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        settings.geocoderUrl = geocoder.url();
        settings.geocodeWaitMs = 1500;
        QWebEngineView browser(&f.host.window_);
        browser.resize(800, 600);
        webmap::WebMapPage page(browser.page()->profile(), settings);
        browser.setPage(page.page());
        f.host.session.setMapPage(&page);
        f.progress.setBrowserWidget(&browser);
        // The run is given the same wait as the map settings.
        f.progress.run()->setGeocodeWaitMs(settings.geocodeWaitMs);

        TForm3 &w = f.finder;
        const QString beta = f.idOf(QStringLiteral("BETA"));
        QSignalSpy runs(&f.progress, &TForm2::runStarted);
        bool visibleAtEnd = false;
        bool buttonsDisabled = false;
        bool stayedOpen = false;
        // Runs while the run is under way: it records that both buttons are disabled, then tries a
        // second "Pokaż" and a reject, both of which must be refused with the finder left open. w
        // is the context object, so the connection ends with the finder.
        connect(&f.progress, &TForm2::runStarted, &w, [&] {
            buttonsDisabled = !w.Button1->isEnabled() && !w.Button2->isEnabled();
            w.Button1Click(); // a second "Pokaż" during the run
            w.reject();       // "Anuluj", Escape or the close box during the run
            stayedOpen = w.isVisible();
        });
        // The finder is still shown when the run finishes; it closes only after that.
        connect(&f.progress, &TForm2::runFinished, &w, [&] { visibleAtEnd = w.isVisible(); });

        bool closedByRun = false;
        whileShown(w, [&] {
            typeInto(w.edit6, QStringLiteral("be"));
            QCOMPARE(f.currentId(), beta);
            // By the time the click returns, the run has finished and closed the finder;
            // closedByRun records that.
            QTest::mouseClick(w.Button1, Qt::LeftButton);
            closedByRun = !w.isVisible();
        });
        // On failure, the message lists every error recorded.
        QVERIFY2(!sink.anyError(), qPrintable((sink.errors + sink.databaseErrors).join('\n')));
        QVERIFY(closedByRun);
        // Exactly one run, despite the second click during it.
        QCOMPARE(runs.count(), 1);
        QVERIFY(buttonsDisabled);
        QVERIFY(stayedOpen);
        QVERIFY(visibleAtEnd);
        QCOMPARE(f.host.firstRunTests, 1);
        QVERIFY(f.host.busyDuringFirstRunTest);       // "Mapa" meanwhile would have been refused
        QVERIFY(!f.host.session.AttrIdN().isEmpty()); // definitions found
        QVERIFY(!f.host.coverVisible);
        // Only BETA's address reached the geocoder.
        QCOMPARE(geocoder.queries(), QStringList{QStringLiteral("31-042, Rynek Główny 1, Kraków")});
        QCOMPARE(f.progress.newCount(), 1);
        QCOMPARE(f.progress.notFoundCount(), 0);
        QCOMPARE(f.progress.currentCount(), 1); // the home office
        // The map shows the partner with its info window open.
        QVERIFY(page.evaluate(QStringLiteral("infowindow.isOpen() && "
                                             "infowindow.getLatLng().equals([50.061, 19.937]) && "
                                             "map.getCenter().distanceTo([50.061, 19.937]) < 2000"))
                    .toBool());
        // The popup names the partner by its code in brackets followed by its name.
        QVERIFY(page.evaluate(QStringLiteral("document.querySelector('.leaflet-popup-content')"
                                             ".textContent.indexOf('(BETA) Beta Handel') >= 0"))
                    .toBool());

        standin::DirectDb direct(f.path);
        // The coordinates are stored as attributes of BETA alone, latitude then longitude in order
        // of their definition ids.
        QCOMPARE(direct.column(QStringLiteral("select distinct KnA_PodmiotId from kntatrybuty")),
                 QStringList{beta});
        QCOMPARE(direct.column(
                     QStringLiteral("select KnA_WartoscTxt from kntatrybuty order by KnA_DeAId")),
                 (QStringList{QStringLiteral("50.061"), QStringLiteral("19.937")}));
        // Both buttons are usable again after the run.
        QVERIFY(w.Button1->isEnabled());
        QVERIFY(w.Button2->isEnabled());
    }

    // A partner without any address (left out of the plot query) is not
    // shown as an empty map without a word.
    void showPartnerWithoutAddressSaysSo()
    {
        testsupport::GeocoderServer geocoder;
        QVERIFY(geocoder.start());
        // BEZADR has empty address fields; with its numbers 1 and 0 it is still listed.
        Fixture f({{QStringLiteral("KVXDUMMY"), QStringLiteral("id 1 is never placed")},
                   {QStringLiteral("BEZADR"), QStringLiteral("Bez Adresu"), 1, 0, QString(),
                    QString(), QString(), QString()}});
        webmap::MapSettings settings;
        settings.tileUrl = geocoder.urlFor(QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        settings.geocoderUrl = geocoder.url();
        QWebEngineView browser(&f.host.window_);
        browser.resize(800, 600);
        webmap::WebMapPage page(browser.page()->profile(), settings);
        browser.setPage(page.page());
        f.host.session.setMapPage(&page);
        f.progress.setBrowserWidget(&browser);

        TForm3 &w = f.finder;
        whileShown(w, [&] {
            typeInto(w.edit6, QStringLiteral("bez"));
            QCOMPARE(f.currentId(), f.idOf(QStringLiteral("BEZADR")));
            QTest::mouseClick(w.Button1, Qt::LeftButton);
        });
        QVERIFY2(!sink.anyError(), qPrintable((sink.errors + sink.databaseErrors).join('\n')));
        QVERIFY2(sink.messages.contains(
                     QStringLiteral("Kontrahent BEZADR nie ma adresu ani położenia.")),
                 qPrintable(sink.messages.join('\n')));
        // No geocoder query is made for a partner without an address.
        QVERIFY(geocoder.queries().isEmpty());
        // The progress window lists it with its reason.
        const QList<plot::Unplaced> unplaced = f.progress.run()->unplaced();
        // The partner stays among the run's unplaced entries, one entry with its code and its
        // reason.
        QCOMPARE(unplaced.size(), 1);
        QCOMPARE(unplaced.at(0).code, QStringLiteral("BEZADR"));
        QCOMPARE(plot::unplacedReasonText(unplaced.at(0)), QStringLiteral("brak adresu"));
    }
};

// A main of its own, since the attribute below must be set before the QApplication exists.
int main(int argc, char **argv)
{
    // The map page's browser shares its graphics context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestFinder test;
    // Records this source file's directory for QtTest.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_finder.moc"
