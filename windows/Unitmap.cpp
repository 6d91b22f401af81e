#include "windows/Unitmap.h"

#include "windows/MapToolStrip.h"
#include "windows/RoutePanel.h"
#include "plot/GeocodeCache.h"
#include "windows/ReviewWindow.h"

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "map/MapWebPage.h"
#include "search/DataSource.h"
#include "session/Session.h"
#include "settings/AppSettings.h"
#include "settings/CredentialStore.h"
#include "tools/AutoAddWalk.h"
#include "ui/GlassButton.h"
#include "ui/Looks.h"
#include "ui/Messages.h"
#include "ui/ReflectionImage.h"
#include "windows/DbSearchEdit.h"
#include "windows/Unit3map.h"
#include "windows/UnitM2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>
#include <cfenv>
#include <cmath>

TForm1 *Form1 = nullptr;

static void initAppResources()
{
    Q_INIT_RESOURCE(windows);
}

QString makerWebSite()
{
    return QStringLiteral("https://www.kvx.com.pl/");
}

namespace
{
// Rounds half to even, as the welcome tab's layout requires.
int roundHalfEven(double value)
{
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(previous);
    return int(r);
}

} // namespace

TForm1::TForm1(session::Session &session, const QString &settingsPath, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_settingsPath(settingsPath)
{
    initAppResources();
    setObjectName(QStringLiteral("Form1"));
    setFont(windowFont());
    setWindowIcon(QIcon(QStringLiteral(":/windows/images/zorvik.svg")));
    // Normal (restored) bounds; the window is maximized whenever it is shown.
    setGeometry(421, 111, 904, 832);
    // Below this the glass buttons run into each other and the legend into
    // the map's zoom buttons.
    setMinimumSize(1000, 700);

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("TopStrip"));
    m_central->setAttribute(Qt::WA_StyledBackground);
    setCentralWidget(m_central);
    m_central->installEventFilter(this);

    buildTopStrip(m_central);

    Panel2 = new QWidget(m_central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAttribute(Qt::WA_StyledBackground);
    Panel2->setGeometry(16, 160, 877, 626);
    Panel2->installEventFilter(this);
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(22, 8, 823, 610);
    PageControl1->setDocumentMode(true);
    // Its own page keys (Ctrl+Tab, Ctrl+PgDn) are taken away: see eventFilter.
    PageControl1->installEventFilter(this);

    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    TabSheet5 = new QWidget;
    const QList<QPair<QWidget *, QString>> pages = {{TabSheet1, QStringLiteral("Narzędzia")},
                                                    {TabSheet2, QStringLiteral("Mapa")},
                                                    {TabSheet3, QStringLiteral("O Programie")},
                                                    {TabSheet4, QStringLiteral("Konfiguracja")},
                                                    {TabSheet5, QStringLiteral("Start")}};
    for (int i = 0; i < pages.size(); ++i) {
        pages[i].first->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(pages[i].first, pages[i].second);
    }

    buildToolsTab();
    buildMapTab();
    buildAboutTab();
    buildConfigurationTab();
    buildWelcomeTab();

    ADConnection1 = m_session.ADConnection1();
    ADConnection1->beforeConnect = [this] { ADConnection1BeforeConnect(); };
    ADQuery1 = m_session.ADQuery1();
    Qinsert = m_session.Qinsert();
    DecimalSeparator = QLocale::system().decimalPoint().at(0);
    // A plot run gives the shared query its own text and switches the
    // filter off: the automatic add has nothing left to walk.
    connect(&m_session, &session::Session::plotRunningChanged, this, [this](bool running) {
        if (running) {
            Timer2->stop();
            finishWalk(true);
        }
    });

    // The tools tab's partner: chosen in JvDBSearchEdit1 on the legacy list.
    ToolsSource = new DataSource(this);
    ToolsSource->setObjectName(QStringLiteral("ToolsSource"));
    ToolsSource->setDataSet(ADQuery1);
    JvDBSearchEdit1->setDataSource(ToolsSource);
    JvDBSearchEdit1->setDataField(QStringLiteral("NAZWA"));
    JvDBSearchEdit1->installEventFilter(this);
    connect(ToolsSource, &DataSource::rowChanged, this, &TForm1::onToolsRowChanged);
    m_partnerQuery = std::make_unique<db::Dataset>(ADConnection1);
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &TForm1::watchTick);
    ask = [this](const QString &question) {
        return QMessageBox::question(this, ui::applicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    showLookupPartner();

    layoutCentral();
    FormCreate();
}

TForm1::~TForm1()
{
    // A window destroyed without closing still writes its settings, but only
    // once they have been restored: start values never overwrite a stored file.
    if (m_restored && !m_saved)
        saveSettings();
    ADConnection1->beforeConnect = nullptr;
    if (m_session.MapWindow() == m_mapWindow)
        m_session.setMapPage(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The pages change only through the glass buttons (and the command
    // line): the tab widget's keys would reach the tools page, or the map
    // page without the first-run test.
    // The partner list is opened when the user goes to choose a partner (not
    // when the focus comes back from a message box about its opening).
    if (watched == JvDBSearchEdit1 && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<const QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            !m_session.plotBusy())
            ui::guard([this] { openToolsList(); });
    }
    if (watched == PageControl1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if ((key->modifiers() & Qt::ControlModifier) &&
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
             key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == m_central)
            layoutCentral();
        else if (watched == Panel2)
            PageControl1->setGeometry(22, 8, Panel2->width() - 2 * 22,
                                      Panel2->height() - (626 - 610));
        else if (watched == TabSheet2 || watched == Panel1)
            layoutMapTab();
        else if (watched == TabSheet1)
            layoutToolsTab();
        else if (watched == TabSheet5)
            TabSheet5Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    const QString version = ui::versionText();
    AdvReflectionLabel1->setHTMLText(
        QStringLiteral("<FONT size=\"16\"><FONT face=\"Kristen ITC\">") + version +
        QStringLiteral("</FONT></FONT>"));
    setWindowTitle(version);
    AdvSmoothLabel1->setText(version);
    // Double buffering of the glass buttons: every Qt widget paints into a
    // back buffer already.

    // No tab strip: the pages change only through the handlers. (Hiding the
    // tab bar hides every page's tab; a tab hidden one by one could no longer
    // be made the current page.)
    PageControl1->tabBar()->hide();

    const settings::SettingsFile file(m_settingsPath);
    ADConnection1->setOdbcDriver(settings::readOdbcDriver(file));
    ADConnection1->setEncryption(settings::readEncryption(file));
    ADConnection1->setLoginTimeout(settings::readLoginTimeout(file));
    m_mapWindow =
        webmap::LoadMapPage(WebBrowser1->page()->profile(), settings::readMapSettings(file), this);
    WebBrowser1->setPage(m_mapWindow->page());
    connect(m_mapWindow, &webmap::WebMapPage::alert, this,
            [](const QString &text) { ui::ShowMessage(text); });
    m_session.setMapPage(m_mapWindow);
    // The generated pages get a browser page of their own on the tools tab:
    // they are seen where their buttons are, and the interactive map keeps
    // its page.
    auto *toolsPage = new webmap::MapWebPage(m_mapWindow->page()->profile(), this);
    toolsPage->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(toolsPage, &webmap::MapWebPage::alert, this,
            [](const QString &text) { ui::ShowMessage(text); });
    ToolsBrowser->setPage(toolsPage);
    m_toolsPage = toolsPage;
    MapTools1->setMapPage(m_mapWindow);
    {
        const webmap::MapSettings mapSettings = settings::readMapSettings(file);
        RoutePanel1->setSettings(settings::readRouteSettings(file), mapSettings.geocoderUrl,
                                 mapSettings.geocodeCacheFile.isEmpty()
                                     ? plot::GeocodeCache::defaultPath()
                                     : mapSettings.geocodeCacheFile);
    }
    RoutePanel1->setMapPage(m_mapWindow);
    connect(&m_session, &session::Session::plotRunningChanged, MapTools1, [this](bool running) {
        if (!running) {
            if (Form2)
                MapTools1->setPlotRun(Form2->run());
            MapTools1->refreshAfterRun();
            RoutePanel1->redrawOnMap();
        }
    });
    connect(MapTools1, &MapToolStrip::countsChanged, this, &TForm1::showKindCounts);
    connect(MapTools1, &MapToolStrip::territoriesRequested, this, &TForm1::showTerritoryPanel);
    Review1 = new ReviewController(m_session, MapTools1, this);

    PageControl1->setCurrentWidget(TabSheet5);
}

void TForm1::FormShow()
{
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        if (!m_restored)
            restoreSettings();
        FormShow();
    }
    QMainWindow::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A plot run in progress stops after its current step.
    m_session.setPlotStopRequested(true);
    saveSettings();
    event->accept();
    emit closed();
}

settings::FormFields TForm1::storedFields() const
{
    settings::FormFields f;
    f.Edit7 = Edit7->text();
    f.Edit8 = Edit8->text();
    f.Edit9 = Edit9->text();
    f.Edit10 = Edit10->text();
    f.Edit11 = Edit11->text();
    f.Edit12 = Edit12->text();
    f.CheckBox1 = CheckBox1->isChecked();
    return f;
}

void TForm1::setStoredFields(const settings::FormFields &f)
{
    Edit7->setText(f.Edit7);
    Edit8->setText(f.Edit8);
    Edit9->setText(f.Edit9);
    Edit10->setText(f.Edit10);
    Edit11->setText(f.Edit11);
    Edit12->setText(f.Edit12);
    CheckBox1->setChecked(f.CheckBox1);
}

void TForm1::restoreSettings()
{
    m_restored = true;
    settings::FormFields f = storedFields();
    QString error;
    settings::SettingsFile(m_settingsPath, settings::credentialStore()).restore(f, &error);
    setStoredFields(f);
    if (!error.isEmpty())
        ui::ShowMessage(error);
}

void TForm1::saveSettings()
{
    m_saved = true;
    if (!m_restored)
        return; // nothing was read, so nothing overwrites the stored values
    // A read-only file is kept as it is without a word; any other failure
    // would lose what was typed, so the user is told.
    QString error;
    if (!settings::SettingsFile(m_settingsPath, settings::credentialStore())
             .save(storedFields(), &error) &&
        !error.isEmpty())
        ui::ShowMessage(error);
}

bool TForm1::FirstRunTest()
{
    Panel3->setVisible(true);
    Panel3->raise();
    PageControl1->setCurrentWidget(TabSheet2);
    QCoreApplication::processEvents();
    if (Edit7->text().isEmpty()) {
        ui::ShowMessage(
            QStringLiteral("Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL"));
        PageControl1->setCurrentWidget(TabSheet4);
        return false;
    }
    return true;
}

void TForm1::EnsureCoordinateAttributes()
{
    m_session.ensureCoordinateAttributes();
}

QString TForm1::attrIdN() const
{
    return m_session.AttrIdN();
}

QString TForm1::attrIdE() const
{
    return m_session.AttrIdE();
}

void TForm1::setCoverPanelVisible(bool visible)
{
    Panel3->setVisible(visible);
    if (visible)
        Panel3->raise();
}

void TForm1::setMapNote(const QString &text)
{
    MapNote->setText(text);
    MapNote->setVisible(!text.isEmpty());
    layoutMapTab();
    MapNote->raise();
    Panel3->raise();
}

void TForm1::AdvGlassButton1Click()
{
    Button9->click();
}

void TForm1::Button9Click()
{
    QWidget *shownBefore = PageControl1->currentWidget();
    bool runStarted = false;
    const QMetaObject::Connection started =
        connect(Form2, &TForm2::runStarted, this, [&runStarted] { runStarted = true; });
    try {
        // A second run while one is in progress (its events are dispatched
        // while it waits) would cover the running map and mix two runs. The
        // run is claimed before the first-run test lets events run, so a
        // second click meanwhile is refused too.
        session::PlotClaim claim(m_session);
        if (!claim.held()) {
            ui::ShowMessage(QStringLiteral("Nanoszenie kontrahentów na mapę już trwa."));
            return;
        }
        if (!FirstRunTest())
            return;
        EnsureCoordinateAttributes();
        Panel3->setVisible(false);
        Form2->PlotContractors(QStringLiteral("0"), QString());
        disconnect(started);
    } catch (...) {
        disconnect(started);
        // What was shown stays (the page before, or the map with the last
        // run's pins: a run that cannot read its partners clears nothing),
        // not the dark cover; the error leads to the settings that are most
        // often the cause.
        Panel3->setVisible(false);
        if (!runStarted)
            PageControl1->setCurrentWidget(shownBefore);
        if (ui::reportExceptionOffering(std::current_exception(), QStringLiteral("Konfiguracja")))
            PageControl1->setCurrentWidget(TabSheet4);
    }
}

void TForm1::AdvGlassButton4Click()
{
    ui::guard([] { Form3->openAndShow(); });
}

void TForm1::AdvGlassButton2Click()
{
    PageControl1->setCurrentWidget(TabSheet4);
}

void TForm1::AdvGlassButton3Click()
{
    PageControl1->setCurrentWidget(TabSheet3);
}

void TForm1::AdvGlassButton1MouseEnter(GlassButton *Sender)
{
    Sender->setOuterBorderColor(HtmlToColor(QStringLiteral("EF6307")));
    Sender->setShineColor(HtmlToColor(QStringLiteral("EF6307")));
}

void TForm1::AdvGlassButton1MouseLeave(GlassButton *Sender)
{
    Sender->setOuterBorderColor(clWhite);
    Sender->setShineColor(clWhite);
}

void TForm1::TabSheet5Resize()
{
    const double W = TabSheet5->width();
    const double H = TabSheet5->height();
    const int L = roundHalfEven(W / 2 - Image2->width() / 2.0);
    Image2->move(L, Image2->y());
    const int T = roundHalfEven(H / 2 - Image2->height() / 2.0);
    Image2->move(Image2->x(), T);
    AdvReflectionImage1->move(L - 10, T + 400);
    AdvReflectionImage3->move(L + 500, T + 400);
    AdvReflectionLabel1->move(L + 80, T - 20);
}

void TForm1::AdvReflectionImage2Click()
{
    QDesktopServices::openUrl(QUrl(makerWebSite()));
}

void TForm1::Button8Click()
{
    // Closing the connection under a running plot run would end its reading
    // and could store the next found coordinates in another database.
    if (m_session.plotBusy() && ADConnection1->connected()) {
        ui::ShowMessage(QStringLiteral("Połączenie można zmienić po zakończeniu nanoszenia "
                                       "kontrahentów na mapę."));
        return;
    }
    Memo1->clear();
    QStringList lines = db::buildConnectionParams(Edit7->text(), Edit8->text(), Edit11->text(),
                                                  Edit12->text(), CheckBox1->isChecked());
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    ADConnection1->setParams(Memo1->toPlainText().split(QLatin1Char('\n')));
    // The user's click also tries the new values, so that a wrong server
    // shows now rather than at the next database action.
    if (!m_takingParamsToConnect)
        checkConnection();
}

void TForm1::checkConnection()
{
    const int check = ++m_connectionCheck;
    const auto show = [this](bool ok, const QString &text) {
        ConnectionLabel->setText(text);
        ConnectionLabel->setStyleSheet(ok ? QStringLiteral("color: #9fdf9f;")
                                          : QStringLiteral("color: #ff8a80;"));
        emit connectionChecked(ok, text);
    };
    const QString server = Edit7->text();
    const QString database = Edit8->text();
    if (server.isEmpty()) {
        show(false, QStringLiteral("Podaj nazwę serwera."));
        return;
    }
    ConnectionLabel->setStyleSheet(QString());
    ConnectionLabel->setText(QStringLiteral("Łączenie z serwerem %1…").arg(server));

    // A connection of its own, on a worker thread: a server that does not
    // answer holds up nothing but the label. Only the last click's outcome
    // is shown.
    auto *watcher = new QFutureWatcher<db::ConnectionCheck>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, check, show, server, database] {
                const db::ConnectionCheck result = watcher->result();
                watcher->deleteLater();
                if (check != m_connectionCheck)
                    return;
                show(result.ok,
                     result.ok
                         ? QStringLiteral("Połączono: baza %1 na serwerze %2").arg(database, server)
                         : result.message);
            });
    watcher->setFuture(QtConcurrent::run(
        [params = ADConnection1->params(), driver = ADConnection1->odbcDriver(),
         timeout = ADConnection1->loginTimeout(), encryption = ADConnection1->encryption()] {
            return db::checkConnection(params, driver, timeout, encryption);
        }));
}

void TForm1::ADConnection1BeforeConnect()
{
    // The parameters are taken as "Zaloguj" takes them, without its trial.
    m_takingParamsToConnect = true;
    Button8->click();
    m_takingParamsToConnect = false;
}

// The legend gives the number of placed partners of each kind.
void TForm1::showKindCounts()
{
    // Legend rows by marker code: red 0, amber 1, blue 2.
    const int legendNumbers[webmap::partnerKindCount] = {7, 6, 5};
    for (int code = 0; code < webmap::partnerKindCount; ++code) {
        auto *label = GroupBox6->findChild<QLabel *>(
            QStringLiteral("LegendLabel%1").arg(legendNumbers[code]));
        if (!label)
            continue;
        if (!label->property("plainText").isValid())
            label->setProperty("plainText", label->text());
        // A hidden kind shows no count: its pins are not on the map.
        const bool shown = MapTools1->kindButton(code)->isChecked();
        label->setText(shown ? QStringLiteral("%1 (%2)")
                                   .arg(label->property("plainText").toString())
                                   .arg(MapTools1->counts()[code])
                             : QStringLiteral("%1 (ukryci)")
                                   .arg(label->property("plainText").toString()));
        label->setEnabled(shown);
        label->adjustSize();
        GroupBox6->resize(qMax(GroupBox6->width(), label->geometry().right() + 8),
                          GroupBox6->height());
    }
}
