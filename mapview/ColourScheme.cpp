/*
 * Groups the markers' field values into at most maxValues coloured classes plus one grey rest
 * class, keeps each marker's class and which classes are hidden, and writes that state as one
 * setColouring page call. markerValues() prepares build()'s input from the partners and their
 * values by id. build() clears and refills all three members, so classOfMarker(), labelOfMarker(),
 * setClassShown() and pageCall() follow the last build. After clear() the scheme is inactive, and
 * pageCall() gives setColouring(null).
 */
#include "mapview/ColourScheme.h"

#include "map/ScriptText.h"
#include "text/Escape.h"

#include <QCollator>
#include <algorithm>

namespace mapview
{

namespace
{
// Ten colours told apart easily, none of them the grey of "inne" or the
// kinds' red, orange and blue.
const char *const palette[ColourScheme::maxValues] = {"#4e79a7", "#59a14f", "#b07aa1", "#edc948",
                                                      "#76b7b2", "#9c755f", "#ff9da7", "#2b2d7f",
                                                      "#8cd17d", "#e15759"};
// This is the colour of the shared rest class, which takes every value past the first maxValues.
const char *const restColour = "#9e9e9e";
} // namespace

void ColourScheme::clear()
{
    m_classes.clear();
    m_markerClasses.clear();
    m_hidden.clear();
}

void ColourScheme::build(const QStringList &markerValues)
{
    clear();
    struct Value {
        QString label;
        int count = 0;
        int firstSeen = 0;
    };
    QHash<QString, int> index; // folded value -> position in values
    QList<Value> values;
    // A marker keeps -1 when its value is null, and it then belongs to no class.
    QVector<int> valueOfMarker(markerValues.size(), -1);
    for (int i = 0; i < markerValues.size(); ++i) {
        const QString &v = markerValues.at(i);
        // A null text marks a marker without a partner. An empty but non-null text is a partner
        // without a value, and it goes on to the empty label.
        if (v.isNull())
            continue;
        const QString shown = v.simplified().isEmpty() ? emptyLabel() : v.simplified();
        // Values are grouped by their simplified, case-folded text, so " Kraków " and "kraków"
        // share one class. The label kept is the simplified text of the first one seen.
        const QString key = v.simplified().toCaseFolded();
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, values.size());
            values.append({shown, 0, i});
        }
        ++values[*it].count;
        valueOfMarker[i] = *it;
    }
    if (values.isEmpty())
        return;
    QVector<int> order(values.size());
    for (int k = 0; k < order.size(); ++k)
        order[k] = k;
    // Equal counts by name, as Polish sorts them.
    QCollator collator(QLocale(QLocale::Polish, QLocale::Poland));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // The most frequent values come first. Equal counts fall back to the collator, and labels it
    // finds equal keep their first-seen order, so the order does not depend on the sort's
    // stability.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (values[a].count != values[b].count)
            return values[a].count > values[b].count;
        const int c = collator.compare(values[a].label, values[b].label);
        return c != 0 ? c < 0 : a < b;
    });
    QVector<int> classOfValue(values.size(), -1);
    // For example, 13 distinct values give classes 0 to 9 their own palette colours plus class 10,
    // the rest, which sums the counts of the other 3. Four values give classes 0 to 3 and no rest.
    const int own = std::min<int>(maxValues, values.size());
    for (int k = 0; k < own; ++k) {
        classOfValue[order[k]] = k;
        m_classes.append({values[order[k]].label, QString::fromLatin1(palette[k]),
                          values[order[k]].count, false});
    }
    if (values.size() > own) {
        ColourClass rest{restLabel(), QString::fromLatin1(restColour), 0, true};
        for (int k = own; k < order.size(); ++k) {
            classOfValue[order[k]] = own;
            rest.count += values[order[k]].count;
        }
        m_classes.append(rest);
    }
    // Each marker gets -1 when it has no partner; otherwise it gets the class its value landed in.
    m_markerClasses.resize(markerValues.size());
    for (int i = 0; i < markerValues.size(); ++i)
        m_markerClasses[i] = valueOfMarker[i] < 0 ? -1 : classOfValue[valueOfMarker[i]];
    // Every new build shows all classes again.
    m_hidden = QVector<bool>(m_classes.size(), false);
}

int ColourScheme::classOfMarker(int index) const
{
    // Out-of-range indexes answer -1, and after clear() that is every index.
    return index >= 0 && index < m_markerClasses.size() ? m_markerClasses.at(index) : -1;
}

void ColourScheme::setClassShown(int k, bool shown)
{
    // Class numbers out of range are ignored.
    if (k >= 0 && k < m_hidden.size())
        m_hidden[k] = !shown;
}

QString ColourScheme::labelOfMarker(int index) const
{
    const int k = classOfMarker(index);
    return k >= 0 ? m_classes.at(k).label : QString();
}

QString ColourScheme::pageCall() const
{
    if (!active())
        return QStringLiteral("setColouring(null)");
    QStringList labels, colours, classes;
    for (const ColourClass &c : m_classes) {
        labels.append(escape::scriptLiteral(c.label));
        colours.append(escape::scriptLiteral(c.colour));
    }
    classes.reserve(m_markerClasses.size());
    // Classes are written in marker index order, with -1 kept for markers without a partner. For
    // example, three markers of class 0, no class and class 1 give [0,-1,1] as the third array.
    for (int k : m_markerClasses)
        classes.append(QString::number(k));
    return QStringLiteral("setColouring([%1],[%2],[%3])")
        .arg(labels.join(QLatin1Char(',')), colours.join(QLatin1Char(',')),
             classes.join(QLatin1Char(',')));
}

QStringList ColourScheme::markerValues(const QList<webmap::MapPartner> &partners, int markerCount,
                                       const QHash<QString, QString> &valuesById)
{
    QStringList values;
    values.reserve(markerCount);
    for (int i = 0; i < markerCount; ++i)
        values.append(QString());
    for (const webmap::MapPartner &p : partners) {
        // Partners whose marker index falls outside 0 to markerCount-1 are skipped, and their slot
        // stays null.
        if (p.markerIndex < 0 || p.markerIndex >= markerCount)
            continue;
        // A partner without a value has an empty one, not none.
        const QString v = valuesById.value(p.id.trimmed());
        // The id is looked up trimmed, like the keys fieldValues makes. A missing id gives a null
        // string from the hash. It becomes an empty string so that build() counts the partner
        // under the empty label instead of skipping it as a non-partner.
        values[p.markerIndex] = v.isNull() ? QStringLiteral("") : v;
    }
    return values;
}

} // namespace mapview
