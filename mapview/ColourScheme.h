#pragma once

#include "map/MapTools.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace mapview
{

// One colour of the map's pins when coloured by a field: a value (or the
// rest, "inne") and how many partners have it.
struct ColourClass {
    QString label;
    QString colour; // #rrggbb
    int count = 0;
    bool rest = false; // "inne": every value beyond the most common ones
};

// The colours of the pins by the values of a field: the most common values
// (at most maxValues) each get a colour of their own, every other value
// shares "inne". Values are compared without regard to letter case and
// repeated blanks; a partner without a value counts as "(brak)".
class ColourScheme
{
  public:
    static constexpr int maxValues = 10;
    static QString restLabel() { return QStringLiteral("inne"); }
    static QString emptyLabel() { return QStringLiteral("(brak)"); }

    // markerValues: every marker's partner's value by marker index; a null
    // text for a marker that is no partner (the offices).
    void build(const QStringList &markerValues);
    void clear();
    bool active() const { return !m_classes.isEmpty(); }

    const QList<ColourClass> &classes() const { return m_classes; }
    // The class of the index-th marker, -1 for no partner (or no scheme).
    int classOfMarker(int index) const;
    bool classShown(int k) const { return k < 0 || k >= m_hidden.size() || !m_hidden.at(k); }
    void setClassShown(int k, bool shown);
    // Whether the marker's class is shown (markers of no class always are).
    bool markerShown(int index) const { return classShown(classOfMarker(index)); }
    // The label of the marker's class ("" for none).
    QString labelOfMarker(int index) const;

    // The page call that colours the pins so (the labels as escaped script
    // literals); setColouring(null) without a scheme.
    QString pageCall() const;

    // The values of the run's partners by marker index, from their values by
    // partner id; markers without a partner get a null text.
    static QStringList markerValues(const QList<webmap::MapPartner> &partners, int markerCount,
                                    const QHash<QString, QString> &valuesById);

  private:
    QList<ColourClass> m_classes;
    QVector<int> m_markerClasses;
    QVector<bool> m_hidden;
};

} // namespace mapview
