// TForm1's part of the sales areas: the "Obszary" panel, a window of its own
// beside the map, fed with the strip's partners and kinds; its areas' partners
// go to the route panel.

#include "areas/TerritoryFile.h"
#include "map/MapBridge.h"
#include "windows/MapToolStrip.h"
#include "windows/RoutePanel.h"
#include "windows/TerritoryPanel.h"
#include "windows/Unitmap.h"

#include <QToolButton>

namespace
{
std::array<bool, webmap::partnerKindCount> kindsShown(const MapToolStrip *strip)
{
    std::array<bool, webmap::partnerKindCount> shown{};
    for (int k = 0; k < webmap::partnerKindCount; ++k)
        shown[std::size_t(k)] = strip->kindButton(k)->isChecked();
    return shown;
}
} // namespace

TerritoryPanel *TForm1::territoryPanel()
{
    if (m_territoryPanel)
        return m_territoryPanel;
    const QString path = areas::TerritoryFile::pathOr(
        m_mapWindow ? m_mapWindow->settings().territoriesFile : QString());
    m_territoryPanel = new TerritoryPanel(m_session, path, this);
    m_territoryPanel->setWindowFlags(Qt::Tool);
    m_territoryPanel->resize(680, 520);
    m_territoryPanel->setMapPage(m_mapWindow);
    m_territoryPanel->setKindsShown(kindsShown(MapTools1));
    m_territoryPanel->setPartners(MapTools1->directory().partners());
    MapTools1->shownOnly = [this] { return m_territoryPanel->filteredPartners(); };
    // After a run (and a kind toggled) the strip's partners and kinds change.
    connect(MapTools1, &MapToolStrip::countsChanged, m_territoryPanel, [this] {
        m_territoryPanel->setKindsShown(kindsShown(MapTools1));
        m_territoryPanel->setPartners(MapTools1->directory().partners());
    });
    // A corrected position (or its undo) may move a partner into another area.
    connect(MapTools1, &MapToolStrip::partnerMoved, m_territoryPanel,
            [this] { m_territoryPanel->setPartners(MapTools1->directory().partners()); });
    // "Dodaj do trasy" on an area: the route panel beside the map shows the
    // plan it went into.
    connect(m_territoryPanel, &TerritoryPanel::addToRouteRequested, this,
            [this](const route::AreaRequest &request) {
                MapTools1->routeButton()->setChecked(true);
                RoutePanel1->addArea(request);
            });
    return m_territoryPanel;
}

void TForm1::showTerritoryPanel()
{
    TerritoryPanel *panel = territoryPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}
