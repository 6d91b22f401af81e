// Zorvik Kontrahentów: the partners of an Optima company database on a map.

#include "app/BatchRun.h"
#include "app/Startup.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>

namespace
{
// --help and --version need no windows (and no display).
bool onlyInformation(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "-?") ||
            !std::strcmp(a, "--help-all") || !std::strcmp(a, "--version") || !std::strcmp(a, "-v"))
            return true;
    }
    return false;
}

void printVersion()
{
    const QByteArray line = ui::versionText().toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("zorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.3"));
}
} // namespace

int main(int argc, char *argv[])
{
    if (onlyInformation(argc, argv)) {
        QCoreApplication core(argc, argv);
        setNames();
        QCommandLineParser parser;
        setupCommandLine(parser);
        parser.process(core); // prints the help and exits for --help
        if (parser.isSet(QStringLiteral("version")))
            printVersion();
        return 0;
    }

    // The embedded browser shares its drawing context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    setNames();
    // The task-bar entry and window icon come from the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvik"));
    QCommandLineParser parser;
    setupCommandLine(parser);
    parser.process(app);
    const QString settingsPath = parser.isSet(QStringLiteral("settings"))
                                     ? parser.value(QStringLiteral("settings"))
                                     : defaultSettingsPath();
    if (parser.isSet(QStringLiteral("plot-all")))
        return runPlotAll(app, settingsPath, parser.value(QStringLiteral("unplaced")));
    return runApplication(app, settingsPath);
}
