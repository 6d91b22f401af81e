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

// `unplacedPath`, when given, receives the list of the partners left without a
// marker as CSV (--unplaced).
int runPlotAll(QApplication &app, const QString &settingsPath,
               const QString &unplacedPath = QString());
