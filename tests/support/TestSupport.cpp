#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace testsupport
{

QString tempDir()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

} // namespace testsupport
