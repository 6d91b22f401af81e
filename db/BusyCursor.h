#pragma once

namespace db
{

// Shows the busy mouse pointer while it lives, when the program has a GUI
// application object; nests.
class BusyCursor
{
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

  private:
    bool m_set = false;
};

} // namespace db
