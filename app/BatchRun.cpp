#include "app/BatchRun.h"

#include "app/AppSettings.h"
#include "app/CredentialStore.h"
#include "app/SettingsFile.h"
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "map/MapBridge.h"
#include "plot/PlotRun.h"
#include "session/Session.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QFile>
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
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int runPlotAll(QApplication &app, const QString &settingsPath, const QString &unplacedPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);

    // The settings as the main window would restore them.
    const settings::SettingsFile file(settingsPath, settings::credentialStore());
    settings::FormFields fields;
    const bool restored = file.restore(fields);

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
    run.configure(mapSettings);
    run.setColor(webmap::ColorToHtml(1));
    bool started = false;
    QObject::connect(&run, &plot::PlotRun::logLine, &printOut);
    QObject::connect(&run, &plot::PlotRun::started, [&] { started = true; });
    // The geocoder cannot be reached: said once, on standard error.
    QObject::connect(&run, &plot::PlotRun::notice, [](const QString &text) {
        std::fflush(stdout);
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    });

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
        code = run.notFoundCount() > 0 || run.geocoderUnreachable() ? BatchExit::NotFound
                                                                    : BatchExit::Done;
        QString error;
        if (!unplacedPath.isEmpty() &&
            !plot::saveUnplacedCsv(unplacedPath, run.unplaced(), &error)) {
            ui::ShowMessage(error);
            code = BatchExit::Error;
        }
    }
    std::fflush(stdout);
    // The main window writes its settings when it closes; so does the batch
    // mode, with the values it read.
    if (restored || QFile::exists(settingsPath))
        file.save(fields);
    connection->beforeConnect = nullptr;
    return int(code);
}
