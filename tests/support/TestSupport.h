#pragma once

#include <QString>
#include <QtGlobal>

namespace testsupport
{
// A fresh temporary folder for one test, removed at exit.
QString tempDir();
// Ends the process at once, as a crash would (SIGKILL; TerminateProcess on
// Windows): a browser page's render process, say. False when that failed.
bool killProcess(qint64 pid);
} // namespace testsupport
