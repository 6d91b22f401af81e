/*
 * Test helpers: temporary folders that outlive the test that asked for them, and an immediate kill
 * of a process.
 */
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace testsupport
{

// Every call adds a new QTemporaryDir to a static list. Each folder therefore stays until the
// program exits and is removed when the list is destroyed, and two calls give two different
// folders.
QString tempDir()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

bool killProcess(qint64 pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool ended = TerminateProcess(process, 1);
    CloseHandle(process);
    return ended;
#else
    return ::kill(pid_t(pid), SIGKILL) == 0;
#endif
}

} // namespace testsupport
