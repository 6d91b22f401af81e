#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before anything else starts (no windows,
// no display needed): zorvik [--settings PLIK]
// [--plot-all [--unplaced PLIK] [--export PLIK] | --import-regon | --territories PLIK |
// --review PLIK | --tools | --plan-route KODY [--out PLIK]] [--version] [--help].
struct CommandLine {
    bool help = false;
    bool version = false;
    bool plotAll = false;
    bool importRegon = false; // the REGON import without a window
    bool tools = false;       // the main window with the tools tab in front
    bool settingsGiven = false;
    QString settingsPath;
    // --unplaced FILE (with --plot-all): the partners left without a marker.
    QString unplacedPath;
    // --export FILE (with --plot-all): the pins written after the run.
    QString exportPath;
    // --plan-route CODES: a visit plan of the partners in the file CODES.
    bool planRoute = false;
    QString codesPath;
    // --out FILE (with --plan-route): the plan written as .gpx, .csv, .pdf, .json.
    QString outPath;
    // --territories FILE.csv: the placed partners by sales area, no window.
    QString territoriesPath;
    // --review FILE: the doubtful positions listed in FILE (CSV), no window.
    bool review = false;
    QString reviewPath;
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
