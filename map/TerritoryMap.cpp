/*
 * Turns each territory request into one script call text for the page's run(), and only shownIds()
 * reads a result back, through evaluate(). User texts pass through escape::scriptLiteral, while
 * numbers and keywords are written in directly.
 */
#include "map/TerritoryMap.h"
#include "text/Escape.h"

#include "map/MapBridge.h"
#include "map/ScriptText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace webmap
{

void TerritoryMap::show(const QList<areas::Territory> &territories)
{
    QJsonArray features;
    for (const areas::Territory &t : territories)
        features.append(areas::featureJson(t));
    // Names and persons are the users' texts: they reach the script only as
    // one escaped literal that the page reads as JSON.
    const QString json = QString::fromUtf8(QJsonDocument(features).toJson(QJsonDocument::Compact));
    // An empty list still sends the call, with an empty JSON array.
    m_page->run(QStringLiteral("showTerritories(JSON.parse(%1))").arg(escape::scriptLiteral(json)));
}

QStringList TerritoryMap::shownIds()
{
    return m_page->evaluate(QStringLiteral("shownTerritories()")).toStringList();
}

void TerritoryMap::setEditing(bool on)
{
    m_page->run(QStringLiteral("setTerritoryEditing(%1)")
                    .arg(on ? QStringLiteral("true") : QStringLiteral("false")));
}

void TerritoryMap::focus(const QString &id)
{
    m_page->run(QStringLiteral("focusTerritory(%1)")
                    .arg(id.isEmpty() ? QStringLiteral("null") : escape::scriptLiteral(id)));
}

void TerritoryMap::filterMarkers(const QList<int> &markerIndices)
{
    QString list;
    // This reserves about seven characters per index plus the two brackets. For example, {3,17}
    // gives [3,17]. An empty list gives [], which is not the null that clearMarkerFilter sends.
    list.reserve(markerIndices.size() * 7 + 2);
    list += QLatin1Char('[');
    for (qsizetype i = 0; i < markerIndices.size(); ++i) {
        if (i)
            list += QLatin1Char(',');
        list += QString::number(markerIndices[i]);
    }
    list += QLatin1Char(']');
    m_page->run(QStringLiteral("setMarkerFilter(%1)").arg(list));
}

void TerritoryMap::clearMarkerFilter()
{
    m_page->run(QStringLiteral("setMarkerFilter(null)"));
}

} // namespace webmap
