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
// inside become blanks, so that no partner data can add a line; other
// control codes (ESC, NUL) and direction marks (U+202E) are written as their
// codes, "\x1b", "\u202e", so that none can rewrite what a terminal shows.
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

// The visit plan without a window (--plan-route): the partners of the codes in
// `codesPath` planned from the settings' [Trasy] section; one line per stop
// in visit order ("DZIEŃ n. k. KOD nazwa, adres, HH:MM"), then "Przystanków:
// N, Dni: D, Kilometrów: K"; the plan written to `outPath` when given (format
// by extension). Notices (a routing service that failed) on standard error.
// Exit codes: 0 done, 1 some partner has no position (listed on standard
// error, planned without it), 2 an unknown code, an unreadable file or
// another error.
int runPlanRoute(QApplication &app, const QString &settingsPath, const QString &codesPath,
                 const QString &outPath);

// The placed partners by sales area without a window (--territories): every
// partner with a usable stored position is written to `csvPath` as
// Obszar;Osoba;Kod;Nazwa;Adres;Rodzaj;Szerokość;Długość, then "NAZWA: N" is
// printed for each area and "Poza obszarami: M" last. The areas come from
// [Mapa] TerritoriesFile (or the default file). Exit codes: 0 done, 2 an error
// (a missing or unreadable settings file, no server name, a missing,
// unreadable or invalid areas file, a database error, a file that cannot be
// written), its message on standard error. Nothing is written to the
// database.
int runTerritories(QApplication &app, const QString &settingsPath, const QString &csvPath);

// The review without a window (--review FILE): every placed partner checked
// as after a run (nothing geocoded afresh; the towns of "far from its town"
// asked of the configured geocoder at its pace, through the cache), the list
// written to FILE as CSV (Kod;Nazwa;Adres;Powód;Od), then "Do sprawdzenia: N"
// (partners) printed. Exit codes: 0 none, 1 some, 2 an error (its message on
// standard error).
int runReview(QApplication &app, const QString &settingsPath, const QString &csvPath);
