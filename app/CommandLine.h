#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before anything else starts (no windows,
// no display needed): zorvik [--settings PLIK] [--plot-all [--export PLIK]] [--version] [--help].
struct CommandLine {
    bool help = false;
    bool version = false;
    bool plotAll = false;
    bool settingsGiven = false;
    QString settingsPath;
    // --export FILE (with --plot-all): the pins written after the run.
    QString exportPath;
    // Set when the line cannot be used (an unknown option, a missing value):
    // the message in Polish; the program then exits with 2.
    QString error;
};

// `arguments` as main() gets them, the program's name first.
CommandLine parseCommandLine(const QStringList &arguments);

// The text --help prints, in Polish.
QString helpText();

// Exit code of a command line that cannot be used, and of a start that
// cannot go on (as the batch mode's error code).
constexpr int commandLineErrorExit = 2;
