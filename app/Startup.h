#pragma once

#include <QString>

class QApplication;
class QCommandLineParser;

// The program's command line: --help, --version, --settings FILE.
void setupCommandLine(QCommandLineParser &parser);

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

// Start-up: the dark skin, the windows, Form1 shown, the message loop until
// Form1 is closed. Returns the loop's exit code.
int runApplication(QApplication &app, const QString &settingsPath);
