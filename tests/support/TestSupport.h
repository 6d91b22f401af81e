#pragma once

#include <QString>

namespace testsupport
{
// A fresh temporary folder for one test, removed at exit.
QString tempDir();
} // namespace testsupport
