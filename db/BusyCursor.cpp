#include "db/BusyCursor.h"

#include <QThread>

namespace db
{

namespace
{
std::function<void(bool)> &busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}
// The mouse pointer belongs to the thread of the windows.
QThread *&hookThread()
{
    static QThread *thread = nullptr;
    return thread;
}
} // namespace

void BusyCursor::setHook(std::function<void(bool busy)> hook)
{
    busyHook() = std::move(hook);
    hookThread() = QThread::currentThread();
}

BusyCursor::BusyCursor()
{
    if (busyHook() && QThread::currentThread() == hookThread()) {
        busyHook()(true);
        m_set = true;
    }
}

BusyCursor::~BusyCursor()
{
    if (m_set && busyHook())
        busyHook()(false);
}

} // namespace db
