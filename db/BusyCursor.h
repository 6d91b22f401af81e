#pragma once

#include <functional>

namespace db
{

// Marks a database action that may block for a while (a connection attempt).
// The data layer knows nothing of windows: the program installs a hook that
// shows the busy mouse pointer (busy(true)) and restores it (busy(false)).
// Nests; without a hook, and on any thread other than the one that
// installed the hook, it does nothing.
class BusyCursor
{
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    // Installs the hook (an empty function removes it).
    static void setHook(std::function<void(bool busy)> hook);

  private:
    bool m_set = false;
};

} // namespace db
