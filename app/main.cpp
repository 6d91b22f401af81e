// Zorvik Kontrahentów: the partners of an Optima company database on a map.

#include "app/BatchRun.h"
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "ui/Messages.h"

#include <QApplication>
#include <cstdio>

namespace
{
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("zorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.3"));
}
} // namespace

int main(int argc, char *argv[])
{
    // The command line is read before anything starts, so that --help, a
    // mistyped option or a start that cannot work need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        print(stderr, line.error + QStringLiteral("\nOpis opcji: zorvik --help\n"));
        return commandLineErrorExit;
    }
    if (line.help) {
        print(stdout, helpText());
        return 0;
    }
    if (line.version) {
        print(stdout, ui::versionText() + QLatin1Char('\n'));
        return 0;
    }

    const bool territories = !line.territoriesPath.isEmpty();
    if (line.plotAll || line.importRegon || line.planRoute || territories || line.review)
        prepareBatchProcess();
    else
        quietBrowserEngineReport();
    // Run as root the browser engine ends the program at its first page,
    // without a word, unless its sandbox is off; the program never turns it
    // off itself. The REGON import, the visit plan and the area lists start no browser.
    const QString sandbox =
        line.importRegon || line.planRoute || territories ? QString() : sandboxProblem();
    if (!sandbox.isEmpty() && (line.plotAll || line.review)) {
        print(stderr, sandbox + QLatin1Char('\n'));
        return int(BatchExit::Error);
    }

    // The embedded browser shares its drawing context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    setNames();
    // The task-bar entry and window icon come from the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvik"));
    installQtTranslations(app);
    if (!sandbox.isEmpty()) {
        print(stderr, sandbox + QLatin1Char('\n'));
        ui::ShowMessage(sandbox);
        return commandLineErrorExit;
    }

    const QString settingsPath = line.settingsGiven ? line.settingsPath : defaultSettingsPath();
    if (line.plotAll)
        return runPlotAll(app, settingsPath, line.unplacedPath, line.exportPath);
    if (line.importRegon)
        return runImportRegon(app, settingsPath);
    if (line.planRoute)
        return runPlanRoute(app, settingsPath, line.codesPath, line.outPath);
    if (territories)
        return runTerritories(app, settingsPath, line.territoriesPath);
    if (line.review)
        return runReview(app, settingsPath, line.reviewPath);
    return runApplication(app, settingsPath, line.tools);
}
