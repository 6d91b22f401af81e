#pragma once

#include "areas/Territory.h"

#include <QList>
#include <QString>

namespace webmap
{

class WebMapPage;

// The page's side of the sales areas: showing them, the drawing toolbar, one
// area in front, and the pins filtered to one area. What the user draws,
// changes or removes comes back through the page bridge (PageBridge's
// territory signals). The calls are queued, not waited for, so that they may
// be made while another call waits for the page (as the bridge's signals
// come); shownIds() waits. An earlier failure is thrown as ScriptError.
class TerritoryMap
{
  public:
    explicit TerritoryMap(WebMapPage *page) : m_page(page) {}

    // Shows the areas (replacing those shown).
    void show(const QList<areas::Territory> &territories);
    // The ids of the areas the page shows, in order.
    QStringList shownIds();
    // The drawing toolbar on or off.
    void setEditing(bool on);
    // Brings the area into view and in front; an empty id shows all alike.
    void focus(const QString &id);
    // Only the pins of these markers (by the index they were put with) show,
    // under the kinds chosen; the offices always show.
    void filterMarkers(const QList<int> &markerIndices);
    // Every pin of the kinds chosen shows again.
    void clearMarkerFilter();

  private:
    WebMapPage *m_page;
};

} // namespace webmap
