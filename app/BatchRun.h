#pragma once

#include <QString>

class QApplication;

// The batch mode (--plot-all): starts as usual, acts as a click on "Mapa",
// prints every log line to standard output as it is added and, when the run
// ends, the line "Aktualnych: A, Nowych: N, Nie znalezionych: F". Notices go
// to standard error and count as acknowledged.
//
// Exit codes: 0 all placed or found, 1 some partner not found, 2 an error (its
// message on standard error), 3 the first-run test failed.
enum class BatchExit { Done = 0, NotFound = 1, Error = 2, FirstRun = 3 };

// Before the application object of a batch run: without a display (a
// scheduled job) the offscreen platform is chosen, unless a platform is set;
// standard error is kept for the program's own messages, so Qt's and the
// browser engine's reports are dropped (a fatal one still shows).
void prepareBatchProcess();

// One log line as one output line: line breaks and other line separators
// inside become blanks, so that no partner data can add a line.
QString singleLine(const QString &text);

// A settings file that does not exist or cannot be read ends the run with 3
// (FirstRun) and a message naming the file.
// `unplacedPath`, when given, receives the list of the partners left without a
// marker as CSV (--unplaced).
// With `exportPath` the placed pins are then written to that file (format by
// its extension); a failure to write is an error (2).
int runPlotAll(QApplication &app, const QString &settingsPath,
               const QString &unplacedPath = QString(), const QString &exportPath = QString());

// The REGON import without a window (--import-regon): the coordinates typed
// into the partners' REGON fields are stored as their coordinate attributes,
// then "Zaimportowano: I, Pominięto: S" is printed. Exit codes: 0 done, 2 an
// error (a missing or unreadable settings file, no server name, a database
// error), its message on standard error.
int runImportRegon(QApplication &app, const QString &settingsPath);

// The review without a window (--review FILE): every placed partner checked
// as after a run (nothing geocoded afresh; the towns of "far from its town"
// asked of the configured geocoder at its pace, through the cache), the list
// written to FILE as CSV (Kod;Nazwa;Adres;Powód;Od), then "Do sprawdzenia: N"
// (partners) printed. Exit codes: 0 none, 1 some, 2 an error (its message on
// standard error).
int runReview(QApplication &app, const QString &settingsPath, const QString &csvPath);
