#include "db/BusyCursor.h"

namespace db
{

namespace
{
std::function<void(bool)> &busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}
} // namespace

void BusyCursor::setHook(std::function<void(bool busy)> hook)
{
    busyHook() = std::move(hook);
}

BusyCursor::BusyCursor()
{
    if (busyHook()) {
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
