#include "app/Startup.h"

#include "db/BusyCursor.h"
#include "map/MapBridge.h"
#include "session/Session.h"
#include "ui/Looks.h"
#include "ui/Messages.h"
#include "windows/PlacePanel.h"
#include "windows/ReviewWindow.h"
#include "windows/Unit3map.h"
#include "windows/UnitM2.h"
#include "windows/Unitmap.h"

#include <QCursor>
#include <QWebEngineView>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

bool installQtTranslations(QCoreApplication &app)
{
    const QLocale locale(QLocale::Polish, QLocale::Poland);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = false;
    for (const char *catalogue : {"qtbase", "qtwebengine"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            loaded = true;
        } else {
            delete translator;
        }
    }
    return loaded;
}

void quietBrowserEngineReport()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\n"
                                                    "qt.webenginecontext.info=false"));
}

QString sandboxProblem()
{
#if defined(Q_OS_UNIX)
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        return QString();
    return QStringLiteral(
        "Program uruchomiono jako root, a przeglądarka mapy nie działa wtedy z włączoną "
        "piaskownicą. Uruchom program jako zwykły użytkownik albo ustaw zmienną środowiskową "
        "QTWEBENGINE_DISABLE_SANDBOX=1.");
#else
    return QString();
#endif
}

QString defaultSettingsPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(dir).filePath(QStringLiteral("settings.ini"));
    if (QFileInfo::exists(beside) || QFileInfo(dir).isWritable())
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir(config).mkpath(QStringLiteral("zorvik"));
    return QDir(config).filePath(QStringLiteral("zorvik/settings.ini"));
}

namespace
{
// The state the three windows share; it outlives them.
std::unique_ptr<session::Session> &windowSession()
{
    static std::unique_ptr<session::Session> s;
    return s;
}
} // namespace

void installBusyCursor()
{
    db::BusyCursor::setHook([](bool busy) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        if (busy)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

void createWindows(const QString &settingsPath)
{
    installBusyCursor();
    windowSession() = std::make_unique<session::Session>();
    session::Session &s = *windowSession();
    s.notice = [](const QString &text) { ui::ShowMessage(text); };
    Form1 = new TForm1(s, settingsPath);
    Form2 = new TForm2(s, Form1, Form1);
    Form2->setBrowserWidget(Form1->WebBrowser1);
    Form2->run()->configure(Form1->MapWindow()->settings());
    Form3 = new TForm3(s, Form1, Form2, Form1);
    // "Umieść…" in the list of the partners without a marker: placed as
    // from the review list; the partner then leaves that list. The progress
    // window steps aside with its list meanwhile, so that the map is free.
    QObject::connect(Form2, &TForm2::placeRequested, Form1, [](const plot::Unplaced &u) {
        review::Partner p;
        p.id = u.id;
        p.code = u.code;
        p.name = u.name;
        p.postal = u.postal;
        p.street = u.street;
        p.city = u.city;
        if (PlacePanel *panel =
                Form1->Review1->placeByHand(p, u.acronym, {Form2->unplacedList(), Form2}))
            panel->search();
    });
    QObject::connect(Form1->Review1, &ReviewController::partnerPlaced, Form2,
                     &TForm2::partnerPlaced);
    // A run stopped by closing its window leaves a map that is not whole:
    // the map says so until the next run.
    plot::PlotRun *run = Form2->run();
    QObject::connect(run, &plot::PlotRun::started, Form1, [] { Form1->setMapNote(QString()); });
    QObject::connect(run, &plot::PlotRun::finished, Form1, [run](bool completed) {
        if (completed && run->stopped())
            Form1->setMapNote(plot::stoppedRunNote(run->partnersDone(), run->partnersTotal()));
    });
}

void destroyWindows()
{
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
    windowSession().reset();
}

namespace
{
// ZORVIK_GRAB=FILE.png: a picture of the screen is saved some time after the
// start (ZORVIK_GRAB_DELAY_MS, default 3000), then the program closes. Used to
// look at the program on a virtual screen. With ZORVIK_GRAB_PLOT=1 "Mapa"
// is clicked first, so the picture shows the map with its pins.
void scheduleScreenGrab()
{
    const QString file = qEnvironmentVariable("ZORVIK_GRAB");
    if (file.isEmpty())
        return;
    if (qEnvironmentVariableIntValue("ZORVIK_GRAB_PLOT") == 1)
        QTimer::singleShot(500, qApp, [] {
            if (Form1)
                Form1->AdvGlassButton1Click();
        });
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("ZORVIK_GRAB_DELAY_MS", &ok);
    if (!ok)
        delay = 3000;
    QTimer::singleShot(delay, qApp, [file] {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(file);
        if (Form1)
            Form1->close();
    });
}
} // namespace

int runApplication(QApplication &app, const QString &settingsPath, bool toolsTab)
{
    Q_INIT_RESOURCE(windows);
    applyDarkSkin(app);
    app.setWindowIcon(QIcon(QStringLiteral(":/windows/images/zorvik.svg")));
    createWindows(settingsPath);
    // Closing the main window ends the program, also when the progress window
    // is still on screen.
    QObject::connect(Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    Form1->show();
    if (toolsTab)
        Form1->showToolsTab();
    scheduleScreenGrab();
    const int code = app.exec();
    destroyWindows();
    return code;
}
