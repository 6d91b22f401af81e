#include "app/BatchRun.h"

#include "app/AppSettings.h"
#include "app/CredentialStore.h"
#include "app/SettingsFile.h"
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "plot/PlotRun.h"
#include "session/Session.h"
#include "tools/ExportMap.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineProfile>
#include <cstdio>

namespace
{

// Log lines go out through the C library's buffer; a timer and the end of
// the run flush it, so that a long run shows its progress as it goes
// without one system call per partner.
void printOut(const QString &line)
{
    const QByteArray bytes = singleLine(line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void quietMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg)
        return;
    const QByteArray bytes = (QStringLiteral("Błąd krytyczny: ") + message).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void appendChromiumFlag(QByteArray &flags, const QByteArray &flag)
{
    const QByteArray name = flag.left(flag.indexOf('=') < 0 ? flag.size() : flag.indexOf('='));
    if (flags.contains(name))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
}

} // namespace

void prepareBatchProcess()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessageHandler);
    // The browser engine's own log goes to standard error past Qt.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    appendChromiumFlag(flags, "--disable-logging");
    appendChromiumFlag(flags, "--log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QString singleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        switch (c.unicode()) {
        case u'\r':
        case u'\n':
        case u'\v':
        case u'\f':
        case 0x85:   // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return line;
}

namespace
{
// --export: every placed pin, with its partner's code and name.
bool exportPlacedPins(session::Session &session, webmap::WebMapPage &page, const QString &path)
{
    bool written = false;
    ui::guard([&] {
        webmap::MapTools mapTools(&page);
        page.placeQueuedMarkers();
        webmap::PartnerDirectory directory;
        directory.build(tools::readPlotRows(session), mapTools.markerPositions());
        QString error;
        written = tools::exportPins(path, tools::pinsOf(directory, mapTools.shownMarkers()),
                                    page.settings().tileUrl, &error);
        if (!written)
            ui::ShowMessage(error);
    });
    return written;
}
} // namespace

int runPlotAll(QApplication &app, const QString &settingsPath, const QString &exportPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);

    // The settings as the main window would restore them; a job whose file
    // is missing or unreadable says which file it is.
    if (!QFileInfo::exists(settingsPath)) {
        ui::ShowMessage(QStringLiteral("Plik ustawień nie istnieje: %1")
                            .arg(QDir::toNativeSeparators(settingsPath)));
        return int(BatchExit::FirstRun);
    }
    const settings::SettingsFile file(settingsPath, settings::credentialStore());
    settings::FormFields fields;
    QString readError;
    const bool restored = file.restore(fields, &readError);
    if (!readError.isEmpty()) {
        ui::ShowMessage(readError);
        return int(BatchExit::FirstRun);
    }

    // The first-run test.
    if (fields.Edit7.isEmpty()) {
        ui::ShowMessage(
            QStringLiteral("Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL"));
        return int(BatchExit::FirstRun);
    }

    session::Session session;
    session.notice = [](const QString &text) { ui::ShowMessage(text); };
    db::Connection *connection = session.ADConnection1();
    connection->setOdbcDriver(settings::readOdbcDriver(file));
    connection->setEncryption(settings::readEncryption(file));
    // As "Zaloguj" does before every connection attempt.
    connection->beforeConnect = [connection, &fields] {
        connection->setParams(db::buildConnectionParams(fields.Edit7, fields.Edit8, fields.Edit11,
                                                        fields.Edit12, fields.CheckBox1));
    };
    const webmap::MapSettings mapSettings = settings::readMapSettings(file);
    webmap::WebMapPage page(QWebEngineProfile::defaultProfile(), mapSettings);
    QObject::connect(&page, &webmap::WebMapPage::alert,
                     [](const QString &text) { ui::ShowMessage(text); });
    session.setMapPage(&page);

    plot::EventLoopWait wait;
    plot::PlotRun run(session, wait);
    run.setGeocodeWaitMs(mapSettings.geocodeWaitMs);
    run.setColor(webmap::ColorToHtml(1));
    bool started = false;
    QObject::connect(&run, &plot::PlotRun::logLine, &printOut);
    QObject::connect(&run, &plot::PlotRun::started, [&] { started = true; });

    QTimer flusher;
    QObject::connect(&flusher, &QTimer::timeout, [] { std::fflush(stdout); });
    flusher.start(250);

    // A click on "Mapa" after the first-run test: the attribute definitions
    // and the plot run, each error reported through the sink.
    ui::guard([&] {
        session.ensureCoordinateAttributes();
        session.setPlotStopRequested(false);
        run.run(QStringLiteral("0"), QString());
    });

    BatchExit code;
    if (sink.anyError()) {
        code = BatchExit::Error;
    } else if (!started) {
        code = BatchExit::Error;
    } else {
        printOut(QStringLiteral("Aktualnych: %1, Nowych: %2, Nie znalezionych: %3")
                     .arg(run.currentCount())
                     .arg(run.newCount())
                     .arg(run.notFoundCount()));
        code = run.notFoundCount() > 0 ? BatchExit::NotFound : BatchExit::Done;
        if (!exportPath.isEmpty() && !exportPlacedPins(session, page, exportPath))
            code = BatchExit::Error;
    }
    std::fflush(stdout);
    // The main window writes its settings when it closes; so does the batch
    // mode, with the values it read.
    QString saveError;
    if ((restored || QFile::exists(settingsPath)) && !file.save(fields, &saveError) &&
        !saveError.isEmpty())
        ui::ShowMessage(saveError);
    connection->beforeConnect = nullptr;
    return int(code);
}
