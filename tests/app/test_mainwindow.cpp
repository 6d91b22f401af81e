// The main window as the user meets it: start-up, pages, glass buttons, the
// welcome tab's layout, the first-run test, settings on show and close.

#include "settings/CredentialStore.h"
#include "app/Startup.h"
#include "windows/Unitmap.h"
#include "db/Connection.h"
#include "map/MapBridge.h"
#include "windows/UnitM2.h"
#include "windows/Unit3map.h"
#include "session/Session.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/Colors.h"
#include "ui/GlassButton.h"
#include "ui/Messages.h"
#include "ui/ReflectionImage.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

namespace
{
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Receives the addresses the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl &url) { urls << url; }
};

// Qt Test runs these private slots in the order they are declared, and every test works on the
// same Form1, Form2 and Form3 created once in initTestCase. State therefore carries over from one
// test to the next: typed field values, the current page and the window state. Reordering or
// removing a test can change what later ones see, above all closingSavesTheSettings, which closes
// Form1 and checks the whole file.
class TestMainWindow : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void startUpCreatesThreeWindowsShowsOnlyTheMainOne();
    void settingsRestoredBeforeFirstShow();
    void pagesInOrderWithoutTabStrip();
    void glassButtonsSwitchPages();
    void tabSheet5Resize_data();
    void tabSheet5Resize();
    void htmlToColor_data();
    void htmlToColor();
    void hoverColours();
    void firstRunTestFailsWithoutServerName();
    void firstRunTestPassesWithBlankServerName();
    void searchMakesNoFirstRunTest();
    void zalogujBuildsTheParameterList();
    void reflectedPicturesOpenTheMakersSite_data();
    void reflectedPicturesOpenTheMakersSite();
    void zalogujTriesTheConnection_data();
    void zalogujTriesTheConnection();
    void smallestWindowKeepsControlsApart();
    void looks();
    void qtTextsInPolish();
    void closingSavesTheSettings();
    void failedSaveIsReported();

  private:
    // Installed as the global message sink for the whole run, so every notice and error the
    // windows report lands here instead of in a dialog.
    ui::RecordingSink m_sink;
    QString m_settings;
    // Catches the https addresses the windows ask the desktop to open, so clicking a picture
    // records a URL instead of starting a browser.
    UrlRecorder m_urls;
};

void TestMainWindow::initTestCase()
{
    // The sink goes in before any window exists, so messages raised during creation are recorded
    // too.
    ui::setSink(&m_sink);
    settings::setCredentialStore(nullptr);
    // QDesktopServices calls the slot by its name, "open", with the QUrl, so this string must
    // match UrlRecorder's slot.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    m_settings = testsupport::tempDir() + QStringLiteral("/settings.ini");
    QFile f(m_settings);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // GeocodeWaitMs is kept short for the map code. Edit8's value is written as raw bytes, not
    // UTF-8; settingsRestoredBeforeFirstShow checks what the window makes of them, and
    // closingSavesTheSettings expects the same kind of bytes back.
    f.write("[Mapa]\r\nGeocodeWaitMs=100\r\n[Form1]\r\nFormVersion=0\r\nEdit7_Text=\r\n"
            "Edit8_Text=Firma \xa3\xf3\x64\x9f\r\nEdit11_Text=admin\r\nCheckBox1_Checked=Y\r\n");
    f.close();

    createWindows(m_settings);
    QVERIFY(Form1 && Form2 && Form3);
    // Nothing is read before the first show.
    QCOMPARE(Form1->Edit11->text(), QStringLiteral("sa"));
    // The file says CheckBox1_Checked=Y, yet the box is still unchecked here, which confirms that
    // reading is deferred to the first show.
    QVERIFY(!Form1->CheckBox1->isChecked());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestMainWindow::cleanupTestCase()
{
    // The sink is detached last, after the windows are destroyed, so it stays the destination for
    // anything reported while they go away.
    destroyWindows();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ui::setSink(nullptr);
}

void TestMainWindow::init()
{
    // Each test starts with an empty sink, so a check such as "no messages" only covers that
    // test's own actions.
    m_sink.clear();
}

void TestMainWindow::startUpCreatesThreeWindowsShowsOnlyTheMainOne()
{
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Zorvik Kontrahentów by KVX v1.0.3"));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Geokodowanie..."));
    QCOMPARE(Form3->windowTitle(), QStringLiteral("Wyszukiwarka Kontrahentów"));
    QVERIFY(Form1->isVisible());
    QVERIFY(!Form2->isVisible());
    QVERIFY(!Form3->isVisible());
    QVERIFY(Form1->windowState() & Qt::WindowMaximized);
    QCOMPARE(Form1->AdvReflectionLabel1->HTMLText(),
             QStringLiteral("<FONT size=\"16\"><FONT face=\"Kristen ITC\">Zorvik Kontrahentów by "
                            "KVX v1.0.3</FONT></FONT>"));
    // The welcome page is current at start-up; Panel3 already covers the map page, and Button9 and
    // Memo1 stay hidden until needed.
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet5);
    QVERIFY(Form1->Panel3->isVisibleTo(Form1->TabSheet2));
    QVERIFY(!Form1->Button9->isVisibleTo(Form1));
    QVERIFY(!Form1->Memo1->isVisibleTo(Form1->TabSheet1));
    // The map page was loaded into the browser at creation.
    QVERIFY(Form1->MapWindow());
    QCOMPARE(Form1->WebBrowser1->page(), Form1->MapWindow()->page());
    // The session and the browser share one map page object, so plotting through the session draws
    // in the visible view.
    QCOMPARE(Form1->session().MapWindow(), static_cast<webmap::MapPage *>(Form1->MapWindow()));
}

void TestMainWindow::settingsRestoredBeforeFirstShow()
{
    QVERIFY(Form1->settingsRestored());
    QCOMPARE(Form1->Edit7->text(), QString());
    QCOMPARE(Form1->Edit8->text(), QStringLiteral("Firma Łódź"));
    QCOMPARE(Form1->Edit11->text(), QStringLiteral("admin"));
    QVERIFY(Form1->CheckBox1->isChecked());
    // Showing again restores nothing more: typed values stay.
    Form1->Edit9->setText(QStringLiteral("typed"));
    Form1->hide();
    Form1->show();
    QCOMPARE(Form1->Edit9->text(), QStringLiteral("typed"));
    QVERIFY(Form1->windowState() & Qt::WindowMaximized);
    Form1->Edit9->clear();
}

void TestMainWindow::pagesInOrderWithoutTabStrip()
{
    QTabWidget *pc = Form1->PageControl1;
    QCOMPARE(pc->count(), 5);
    const QList<QWidget *> pages = {Form1->TabSheet1, Form1->TabSheet2, Form1->TabSheet3,
                                    Form1->TabSheet4, Form1->TabSheet5};
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(pc->widget(i), pages[i]);
    QVERIFY(!pc->tabBar()->isVisible());
    // Pages are switched only by the glass buttons. The tab bar either takes no space or is hidden
    // inside the tab widget, depending on the style.
    QVERIFY(pc->tabBar()->height() == 0 || !pc->tabBar()->isVisibleTo(pc));
}

void TestMainWindow::glassButtonsSwitchPages()
{
    QTest::mouseClick(Form1->AdvGlassButton2, Qt::LeftButton);
    // These two buttons only switch pages. Unlike "Mapa", they run no first-run test, so the sink
    // must stay empty.
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet4);
    QTest::mouseClick(Form1->AdvGlassButton3, Qt::LeftButton);
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet3);
    QVERIFY(m_sink.messages.isEmpty());
    QVERIFY(!m_sink.anyError());
}

void TestMainWindow::tabSheet5Resize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    // 407.5 - 319 = 88.5 goes to 88; 408.5 - 319 = 89.5 goes to 90.
    QTest::newRow("815 x 582") << 815 << 582 << 88 << 27;
    // Halves that land exactly on .5 go to the even neighbour in both directions, so the window
    // code rounds half to even rather than always up.
    QTest::newRow("817 x 585") << 817 << 585 << 90 << 28; // 292.5 - 264 = 28.5 -> 28
    // With no halves involved, left is 1000 / 2 - 319 = 181 and top is 700 / 2 - 264 = 86.
    QTest::newRow("1000 x 700") << 1000 << 700 << 181 << 86;
    QTest::newRow("819 x 587") << 819 << 587 << 90 << 30; // 90.5 -> 90, 29.5 -> 30
}

void TestMainWindow::tabSheet5Resize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, left);
    QFETCH(int, top);
    Form1->TabSheet5->resize(width, height);
    Form1->TabSheet5Resize();
    QCOMPARE(Form1->Image2->pos(), QPoint(left, top));
    // The other pictures and the label are placed at fixed offsets from Image2, so they move
    // together with it on every resize.
    QCOMPARE(Form1->AdvReflectionImage1->pos(), QPoint(left - 10, top + 400));
    QCOMPARE(Form1->AdvReflectionImage3->pos(), QPoint(left + 500, top + 400));
    QCOMPARE(Form1->AdvReflectionLabel1->pos(), QPoint(left + 80, top - 20));
}

void TestMainWindow::htmlToColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("color");
    // The colour value is the RRGGBB text with its byte order reversed, as 0x00BBGGRR: "EF6307"
    // gives 0x000763EF, which is 484335.
    QTest::newRow("orange") << QStringLiteral("EF6307") << quint32(484335);
    QTest::newRow("lower case") << QStringLiteral("ef6307") << quint32(0x000763EF);
    QTest::newRow("white") << QStringLiteral("FFFFFF") << quint32(0xFFFFFF);
    QTest::newRow("sky blue") << QStringLiteral("A6CAF0") << quint32(clSkyBlue);
    QTest::newRow("blue only") << QStringLiteral("0000FF") << quint32(0xFF0000);
}

void TestMainWindow::htmlToColor()
{
    QFETCH(QString, text);
    QFETCH(quint32, color);
    QCOMPARE(HtmlToColor(text), color);
    // The reverse conversion always produces upper-case hex, so the lower-case row only
    // round-trips after upper-casing.
    QCOMPARE(webmap::ColorToHtml(color), text.toUpper());
}

void TestMainWindow::hoverColours()
{
    QCOMPARE(Form1->AdvGlassButton1->OuterBorderColor(), clSkyBlue);
    QCOMPARE(Form1->AdvGlassButton4->OuterBorderColor(), clSkyBlue);
    QCOMPARE(Form1->AdvGlassButton2->OuterBorderColor(), clWhite);
    // Buttons 1 and 4 start with a sky-blue border, but after a hover they return to white, like 2
    // and 3. Leaving sets white rather than restoring the starting colour.
    for (GlassButton *b : {Form1->AdvGlassButton1, Form1->AdvGlassButton4, Form1->AdvGlassButton2,
                           Form1->AdvGlassButton3}) {
        const QPointF p(10, 10);
        QEnterEvent enter(p, p, b->mapToGlobal(p));
        QCoreApplication::sendEvent(b, &enter);
        QCOMPARE(b->OuterBorderColor(), TColor(0x000763EF));
        QCOMPARE(b->ShineColor(), TColor(0x000763EF));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        QCOMPARE(b->OuterBorderColor(), clWhite);
        QCOMPARE(b->ShineColor(), clWhite);
    }
}

void TestMainWindow::firstRunTestFailsWithoutServerName()
{
    Form1->Edit7->clear();
    Form1->Memo1->clear();
    // The cover is hidden first, so the later visibility check shows that the failed test put
    // Panel3 back.
    Form1->setCoverPanelVisible(false);
    QTest::mouseClick(Form1->AdvGlassButton1, Qt::LeftButton);
    QCOMPARE(m_sink.messages,
             QStringList{QStringLiteral(
                 "Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL")});
    QVERIFY(!m_sink.anyError());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet4);
    QVERIFY(Form1->Panel3->isVisibleTo(Form1->TabSheet2));
    // No database work: the parameters were never built, nothing connected.
    QVERIFY(Form1->Memo1->toPlainText().isEmpty());
    QVERIFY(!Form1->ADConnection1->connected());
    QVERIFY(!Form2->isVisible());
    // Form2 is neither shown nor running, which proves the map run never began after the first-run
    // notice.
    QVERIFY(!Form2->running());
    // The clicked "Mapa" keeps no focus frame on the configuration page, also
    // when the window hands it the focus back.
    QVERIFY(!Form1->AdvGlassButton1->focusFrameShown());
    Form1->AdvGlassButton1->setFocus(Qt::ActiveWindowFocusReason);
    // Focus given back by the window must not bring the frame back either; only checking after
    // setFocus covers that path.
    QVERIFY(!Form1->AdvGlassButton1->focusFrameShown());
}

void TestMainWindow::firstRunTestPassesWithBlankServerName()
{
    // A server name of blanks counts as present, and an empty database name does not fail the
    // test.
    Form1->Edit7->setText(QStringLiteral("  "));
    Form1->Edit8->clear();
    Form1->setCoverPanelVisible(false);
    // Moves away from the map page first, so landing on TabSheet2 proves the passing test switched
    // pages itself.
    Form1->AdvGlassButton3->click();
    QVERIFY(Form1->FirstRunTest());
    QVERIFY(m_sink.messages.isEmpty());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
    QVERIFY(Form1->Panel3->isVisibleTo(Form1->TabSheet2));
}

void TestMainWindow::searchMakesNoFirstRunTest()
{
    // A database that cannot be opened: the finder's query fails at once, and
    // its error reaches the error display; no first-run notice, no page change.
    Form1->Edit7->setText(QStringLiteral("sqlite:") + testsupport::tempDir() +
                          QStringLiteral("/missing/none.sqlite"));
    Form1->AdvGlassButton3->click();
    QTest::mouseClick(Form1->AdvGlassButton4, Qt::LeftButton);
    QVERIFY(m_sink.messages.isEmpty());
    // The failure is counted across both lists, because the check accepts it as either a database
    // error or a general error.
    QCOMPARE(m_sink.databaseErrors.size() + m_sink.errors.size(), 1);
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet3);
    // The finder window stays hidden when its query fails.
    QVERIFY(!Form3->isVisible());
    // The connection built its parameters from the page just before trying.
    QVERIFY(Form1->Memo1->toPlainText().contains(Form1->Edit7->text()));
}

void TestMainWindow::zalogujBuildsTheParameterList()
{
    Form1->Edit7->setText(QStringLiteral("SERWER\\OPTIMA"));
    Form1->Edit8->setText(QStringLiteral("CDN_Firma"));
    Form1->Edit11->setText(QStringLiteral("sa"));
    // The password containing '=' and ';' passes into the list unchanged. Edit9 appears nowhere in
    // it, and the checked box becomes OSAuthent=Yes.
    Form1->Edit12->setText(QStringLiteral("a=b;c"));
    Form1->Edit9->setText(QStringLiteral("nt-user"));
    Form1->CheckBox1->setChecked(true);
    QTest::mouseClick(Form1->Button8, Qt::LeftButton);
    const QStringList expected = {
        QStringLiteral("DriverID=MSSQL2000"), QStringLiteral("Server=SERWER\\OPTIMA"),
        QStringLiteral("Database=CDN_Firma"), QStringLiteral("User_Name=sa"),
        QStringLiteral("Password=a=b;c"),     QStringLiteral("OSAuthent=Yes")};
    QCOMPARE(Form1->Memo1->toPlainText().split(QLatin1Char('\n')), expected);
    QCOMPARE(Form1->ADConnection1->params(), expected);
    // Building the list only fills Memo1 and the connection's parameters; it opens nothing and
    // reports nothing.
    QVERIFY(!Form1->ADConnection1->connected());
    QVERIFY(m_sink.messages.isEmpty());
}

void TestMainWindow::zalogujTriesTheConnection_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shown");
    // The schema file exists, while the path "missing" points to a file never created; the third
    // row leaves the server field empty.
    const QString db = testsupport::createSchemaFile();
    const QString missing = testsupport::tempDir() + QStringLiteral("/brak.sqlite");
    QTest::newRow("database there")
        << "sqlite:" + db << true << "Połączono: baza Firma na serwerze sqlite:" + db;
    QTest::newRow("no such database")
        << "sqlite:" + missing << false << "Plik bazy danych nie istnieje: " + missing;
    QTest::newRow("no server name") << QString() << false << "Podaj nazwę serwera.";
}

void TestMainWindow::zalogujTriesTheConnection()
{
    QFETCH(QString, server);
    QFETCH(bool, ok);
    QFETCH(QString, shown);
    Form1->Edit7->setText(server);
    Form1->Edit8->setText(QStringLiteral("Firma"));
    Form1->CheckBox1->setChecked(false);
    QSignalSpy checked(Form1, &TForm1::connectionChecked);
    QTest::mouseClick(Form1->Button8, Qt::LeftButton);
    // The check may report during the click itself, leaving the spy already filled, or later; only
    // then is the wait of up to 60 seconds used.
    QVERIFY(!checked.isEmpty() || checked.wait(60000));
    QCOMPARE(checked.first().at(0).toBool(), ok);
    QCOMPARE(Form1->ConnectionLabel->text(), shown);
    // A trial on a connection of its own: the program's stays closed, with
    // the parameters taken as before.
    QVERIFY(!Form1->ADConnection1->connected());
    // Index 1 is the Server= entry, following the parameter order shown in
    // zalogujBuildsTheParameterList.
    QCOMPARE(Form1->ADConnection1->params().value(1), QStringLiteral("Server=") + server);
    QVERIFY(m_sink.messages.isEmpty());
}

void TestMainWindow::smallestWindowKeepsControlsApart()
{
    Form1->showNormal();
    Form1->resize(400, 300);
    QCoreApplication::processEvents();
    // A request of 400 x 300 is raised to the window's minimum size, at least 1000 x 700.
    QVERIFY(Form1->width() >= 1000 && Form1->height() >= 700);
    const QList<QWidget *> strip = {Form1->AdvGlassButton1, Form1->AdvGlassButton4,
                                    Form1->AdvGlassButton2, Form1->AdvGlassButton3,
                                    Form1->AdvReflectionImage2};
    // Every pair of strip controls is checked once (j starts after i), and the failure message
    // names the overlapping pair.
    for (int i = 0; i < strip.size(); ++i)
        for (int j = i + 1; j < strip.size(); ++j)
            QVERIFY2(
                !strip[i]->geometry().intersects(strip[j]->geometry()),
                qPrintable(strip[i]->objectName() + QLatin1Char('/') + strip[j]->objectName()));
    // The legend stays below the map's zoom buttons (top left, about 80 pixels high).
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QCoreApplication::processEvents();
    // This rectangle at the browser's top-left corner stands for the map's zoom buttons.
    const QRect zoomButtons(Form1->WebBrowser1->mapTo(Form1, QPoint(0, 0)), QSize(60, 90));
    const QRect legend(Form1->GroupBox6->mapTo(Form1, QPoint(0, 0)), Form1->GroupBox6->size());
    QVERIFY(!legend.intersects(zoomButtons));
    // Later tests assume a maximized window, so the state is restored here.
    Form1->showMaximized();
    QCoreApplication::processEvents();
}

namespace
{
// Width over height of what is drawn (not transparent) in the image.
double drawnAspect(const QImage &image)
{
    // Unions one-pixel rectangles, so the result is the bounding box of all pixels with alpha
    // above 128.
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                drawn |= QRect(x, y, 1, 1);
    // A fully transparent image gives 0 instead of dividing by an empty height.
    return drawn.isEmpty() ? 0 : double(drawn.width()) / drawn.height();
}
} // namespace

void TestMainWindow::looks()
{
    // The legend's pins have the shape of the map's pins.
    QSvgRenderer mapPin(QStringLiteral(":/zorvik/map/icons/pin_red.svg"));
    QVERIFY(mapPin.isValid());
    // The map pin SVG is rendered into a 64 x 74 image so its drawn shape can be measured the same
    // way as the legend pins.
    QImage pin(QSize(64, 74), QImage::Format_ARGB32_Premultiplied);
    pin.fill(Qt::transparent);
    {
        QPainter p(&pin);
        mapPin.render(&p);
    }
    for (ReflectionImage *legendPin :
         {Form1->AdvReflectionImage5, Form1->AdvReflectionImage6, Form1->AdvReflectionImage7}) {
        QImage drawn(legendPin->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        legendPin->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // Cropping to the picture's rectangle measures the pin alone, without the surrounding
        // widget area.
        drawn = drawn.copy(legendPin->pictureRect().toAlignedRect());
        QVERIFY2(qAbs(drawnAspect(drawn) - drawnAspect(pin)) < 0.045,
                 qPrintable(QString::number(drawnAspect(drawn))));
    }

    // The page area lies as far from the window's right edge as from its left.
    const QRect pages(Form1->PageControl1->mapTo(Form1, QPoint(0, 0)), Form1->PageControl1->size());
    // QRect::right() is inclusive, so the right margin is width - 1 - right, which must equal the
    // left margin.
    QCOMPARE(Form1->width() - 1 - pages.right(), pages.left());

    // The About page has the program's sans font, not a serif one.
    for (QWidget *w :
         {static_cast<QWidget *>(Form1->AdvSmoothLabel1), static_cast<QWidget *>(Form1->Memo3)})
        QCOMPARE(QFontInfo(w->font()).family(), QFontInfo(Form1->Edit7->font()).family());

    // The server field shows what it takes.
    QVERIFY(Form1->Edit7->placeholderText().contains(QStringLiteral("SERWER\\OPTIMA")));
    QVERIFY(Form1->Edit7->placeholderText().contains(QStringLiteral("sqlite:/")));
    // The placeholder must fit inside the field's width, so the hint is never cut off.
    QVERIFY(Form1->Edit7->fontMetrics().horizontalAdvance(Form1->Edit7->placeholderText()) <
            Form1->Edit7->width());
}

void TestMainWindow::qtTextsInPolish()
{
    // Whatever the system language (the tests run under C or English).
    const QString english = QStringLiteral("Show Details...");
    // Before installation the lookup returns the source text, which proves the Polish result comes
    // from installQtTranslations.
    QCOMPARE(QCoreApplication::translate("QMessageBox", "Show Details..."), english);
    QVERIFY(installQtTranslations(*qApp));
    const QString polish = QCoreApplication::translate("QMessageBox", "Show Details...");
    QVERIFY2(polish != english && !polish.isEmpty(), qPrintable(polish));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));

    // The browser engine's start-up report stays off standard error.
    QLoggingCategory engine("qt.webenginecontext");
    quietBrowserEngineReport();
    // Info and debug output of the engine category are switched off, while warnings stay enabled.
    QVERIFY(!engine.isInfoEnabled());
    QVERIFY(!engine.isDebugEnabled());
    QVERIFY(engine.isWarningEnabled());
}

void TestMainWindow::reflectedPicturesOpenTheMakersSite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    for (const char *n : {"AdvReflectionImage1", "AdvReflectionImage2", "AdvReflectionImage3",
                          "AdvReflectionImage4"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    // The legend's pins explain the map; they lead nowhere.
    for (const char *n : {"AdvReflectionImage5", "AdvReflectionImage6", "AdvReflectionImage7"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
}

void TestMainWindow::reflectedPicturesOpenTheMakersSite()
{
    QFETCH(QString, name);
    QFETCH(bool, opens);
    auto *picture = Form1->findChild<ReflectionImage *>(name);
    QVERIFY(picture);
    m_urls.urls.clear();
    // The click lands near the picture's top centre.
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 4));
    QCOMPARE(m_urls.urls, opens ? QList<QUrl>{QUrl(makerWebSite())} : QList<QUrl>{});
    // The cursor and the tooltip show the same choice as the click: only pictures that open the
    // site invite a click.
    QCOMPARE(picture->cursor().shape(), opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QCOMPARE(picture->toolTip().isEmpty(), !opens);
}

void TestMainWindow::closingSavesTheSettings()
{
    Form1->Edit7->setText(QStringLiteral("SRV;1=2"));
    Form1->Edit8->setText(QStringLiteral("Żabka"));
    Form1->Edit9->clear();
    Form1->Edit10->clear();
    Form1->Edit11->setText(QStringLiteral("sa"));
    Form1->Edit12->setText(QStringLiteral("x"));
    Form1->CheckBox1->setChecked(false);
    // This closes the shared main window for good; only failedSaveIsReported, with a window of its
    // own, runs after it.
    QVERIFY(Form1->close());
    // The whole file is compared byte for byte: the [Mapa] section survives untouched, the Form1
    // keys follow in a fixed order, cleared fields are written empty, the box is written as FALSE,
    // and Edit7's ';' and '=' stay unquoted. Edit8 is saved as raw bytes, not UTF-8.
    QCOMPARE(readAll(m_settings),
             QByteArray("[Mapa]\r\nGeocodeWaitMs=100\r\n[Form1]\r\nFormVersion=0\r\n"
                        "Edit7_Text=SRV;1=2\r\nEdit8_Text=\xaf\x61\x62ka\r\nEdit9_Text=\r\n"
                        "Edit10_Text=\r\nEdit11_Text=sa\r\nEdit12_Text=x\r\n"
                        "CheckBox1_Checked=FALSE\r\n"));
}

void TestMainWindow::failedSaveIsReported()
{
    // A settings file in a folder that does not exist cannot be written.
    session::Session session;
    const QString path = testsupport::tempDir() + QStringLiteral("/brak/settings.ini");
    {
        // A separate window with its own session and settings path leaves the shared Form1
        // untouched; it is destroyed when the inner block ends.
        TForm1 window(session, path);
        window.show();
        QVERIFY(window.close());
    }
    // Exactly one message is recorded, and it must name the path that could not be written.
    QCOMPARE(m_sink.messages.size(), 1);
    QVERIFY2(
        m_sink.messages.first().startsWith(QStringLiteral("Nie można zapisać pliku ustawień ")),
        qPrintable(m_sink.messages.first()));
    QVERIFY(m_sink.messages.first().contains(path));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
