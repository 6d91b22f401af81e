#pragma once

#include <QString>

class QApplication;
class QCoreApplication;
class QLocale;

// Qt's own texts (buttons of message boxes, the file dialog, the browser's
// menus) in Polish whatever the system language, as the program's own texts
// are; true when the translations were found and loaded.
bool installQtTranslations(QCoreApplication &app);

// Keeps the browser engine's start-up report (its graphics set-up, logged on
// every start) off standard error; warnings still show.
void quietBrowserEngineReport();

// Why the map's browser engine cannot start in this process (run as root
// with its sandbox on), in Polish; empty when it can.
QString sandboxProblem();

// settings.ini beside the program; where that folder cannot be written (an
// installed program) and no file is there yet, the user's own configuration
// folder ($XDG_CONFIG_HOME/zorvik/settings.ini).
QString defaultSettingsPath();

// Shows the busy mouse pointer while the data layer connects.
void installBusyCursor();

// Creates the three windows in their order (Form1, whose FormCreate runs now,
// then Form2, then Form3). None is shown.
void createWindows(const QString &settingsPath);
// Deletes them in reverse order.
void destroyWindows();

// Start-up: the dark skin, the windows, Form1 shown (with the tools tab in
// front when `toolsTab`), the message loop until Form1 is closed. Returns the
// loop's exit code.
int runApplication(QApplication &app, const QString &settingsPath, bool toolsTab = false);
