/*
 * Holds the map page's helpers on the program side. pageResource reads bundled page files.
 * PartnerDirectory pairs the plot rows with the marker positions the page reports and looks
 * partners up by typed text, marker index or id. MapTools turns each map action into a page script
 * call. Calls that need an answer use evaluate(), which first runs every queued call, then waits
 * and raises ScriptError on failure. moveMarker and setOriginLine only queue, so their failures
 * surface at the next run, flush or evaluate.
 */
#include "map/MapTools.h"

#include "map/MapBridge.h"
#include "text/Escape.h"

#include <QHash>
#include <QVariantList>
#include <algorithm>
#include <cmath>

#include <QFile>

// Q_INIT_RESOURCE has to be used outside any namespace, hence this file-level helper called from
// inside webmap.
static void initPageResources()
{
    Q_INIT_RESOURCE(zorvik_map_web);
}

namespace webmap
{

QByteArray pageResource(const QString &name)
{
    initPageResources();
    QFile f(QStringLiteral(":/zorvik/map/") + name);
    // A missing resource gives an empty array rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace
{
KindCounts countsOf(const QVariant &value)
{
    // At most partnerKindCount entries are read. Missing entries stay zero, and entries that are
    // not numbers count as 0.
    KindCounts counts{};
    const QVariantList list = value.toList();
    for (int i = 0; i < partnerKindCount && i < list.size(); ++i)
        counts[i] = list.at(i).toInt();
    return counts;
}

// Positions compared to a millionth of a degree (about 10 cm).
qint64 gridOf(double degrees)
{
    return std::llround(degrees * 1e6);
}

QString positionKey(int code, double lat, double lng)
{
    // For example, code 1 at 52.2297, 21.0122 gives "1:52229700:21012200", so equal positions
    // match despite small floating-point differences.
    return QStringLiteral("%1:%2:%3").arg(code).arg(gridOf(lat)).arg(gridOf(lng));
}

bool parseCoordinate(const QString &text, double *value)
{
    bool ok = false;
    // A decimal comma is accepted ("52,2297" reads as 52.2297). Text that is not a number, or is
    // infinite or NaN, leaves *value untouched and returns false.
    const double v =
        QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        *value = v;
    return ok && std::isfinite(v);
}
} // namespace

int markerCodeOf(const QString &icon)
{
    // Only the exact texts "1" to "4", after trimming, give a nonzero code; anything else,
    // including empty text, gives 0.
    const QString t = icon.trimmed();
    if (t == QLatin1String("1"))
        return 1;
    if (t == QLatin1String("2"))
        return 2;
    if (t == QLatin1String("3"))
        return 3;
    if (t == QLatin1String("4"))
        return 4;
    return 0;
}

QString PartnerDirectory::folded(const QString &text)
{
    // Decomposition leaves the base letter and its marks; ł has no
    // decomposition and is mapped by hand.
    const QString d = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(d.size());
    // For example, "Łódź" becomes "LODZ": KD splits ó and ź into a base letter plus a non-spacing
    // mark, the marks are dropped and Ł is mapped by hand.
    for (const QChar c : d) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c == QChar(0x0142) || c == QChar(0x0141))
            out += QLatin1Char('L');
        else
            out += c.toUpper();
    }
    return out;
}

void PartnerDirectory::build(const QList<PlotRowEntry> &rows, const QList<MarkerPosition> &markers)
{
    QHash<QString, QList<int>> free;
    // Going backwards makes takeLast() hand out the lowest index first. Several partners at the
    // same position and code each get a different marker until that key runs out.
    for (int i = markers.size() - 1; i >= 0; --i)
        free[positionKey(markers[i].code, markers[i].lat, markers[i].lng)].append(i);
    m_partners.clear();
    for (const PlotRowEntry &row : rows) {
        const int code = markerCodeOf(row.icon);
        if (code >= 3)
            continue; // the office is no partner
        MapPartner p;
        p.id = row.id;
        p.code = row.code;
        p.name = row.name;
        p.address = row.address;
        p.city = row.city;
        p.kind = code;
        double lat = 0, lng = 0;
        // A partner whose coordinates do not parse, or match no free marker, keeps MapPartner's
        // default markerIndex and position. A match takes the marker's own position, not the row's
        // text.
        if (parseCoordinate(row.latitude, &lat) && parseCoordinate(row.longitude, &lng)) {
            auto it = free.find(positionKey(code, lat, lng));
            if (it != free.end() && !it->isEmpty()) {
                p.markerIndex = it->takeLast();
                p.lat = markers[p.markerIndex].lat;
                p.lng = markers[p.markerIndex].lng;
            }
        }
        m_partners.append(p);
    }
    // stable_sort keeps rows with equal folded codes in their input order.
    std::stable_sort(
        m_partners.begin(), m_partners.end(),
        [](const MapPartner &a, const MapPartner &b) { return folded(a.code) < folded(b.code); });
}

QList<MapPartner> PartnerDirectory::matching(const QString &prefix, int limit) const
{
    QList<MapPartner> found;
    const QString key = folded(prefix.trimmed());
    // An empty or whitespace-only prefix matches nothing. A partner matches when its folded code
    // or name starts with the folded prefix, and the scan stops once limit partners are found.
    if (key.isEmpty())
        return found;
    for (const MapPartner &p : m_partners) {
        if (folded(p.code).startsWith(key) || folded(p.name).startsWith(key)) {
            found.append(p);
            if (found.size() >= limit)
                break;
        }
    }
    return found;
}

QString PartnerDirectory::displayText(const MapPartner &partner)
{
    // For code "K12" with name "Sklep" the text is "K12 – Sklep"; an empty name, or one equal to
    // the code, gives the code alone.
    if (partner.name.isEmpty() || partner.name == partner.code)
        return partner.code;
    return partner.code + QStringLiteral(" – ") + partner.name;
}

const MapPartner *PartnerDirectory::find(const QString &text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return nullptr;
    const QString key = folded(t);
    const MapPartner *byName = nullptr;
    for (const MapPartner &p : m_partners) {
        // Precedence: an exact display text or folded code returns at once; otherwise the first
        // folded-name match; otherwise a prefix shared by exactly one partner.
        if (displayText(p) == t || folded(p.code) == key)
            return &p;
        if (!byName && folded(p.name) == key)
            byName = &p;
    }
    if (byName)
        return byName;
    // A limit of 2 is enough to tell one prefix match from several. matching() returns copies, so
    // the loop below finds the stored partner by id and code to return a pointer into m_partners.
    const QList<MapPartner> begins = matching(t, 2);
    if (begins.size() == 1) {
        for (const MapPartner &p : m_partners)
            if (p.id == begins.first().id && p.code == begins.first().code)
                return &p;
    }
    return nullptr;
}

const MapPartner *PartnerDirectory::byMarker(int index) const
{
    // A negative index never matches, so unplaced partners are never returned.
    if (index < 0)
        return nullptr;
    for (const MapPartner &p : m_partners)
        if (p.markerIndex == index)
            return &p;
    return nullptr;
}

void PartnerDirectory::setMarkerPosition(int index, double lat, double lng)
{
    // Updates every partner on that marker; an index no partner has changes nothing.
    for (MapPartner &p : m_partners)
        if (p.markerIndex == index) {
            p.lat = lat;
            p.lng = lng;
        }
}

const MapPartner *PartnerDirectory::byId(const QString &id) const
{
    for (const MapPartner &p : m_partners)
        if (p.id == id)
            return &p;
    return nullptr;
}

void PartnerDirectory::setMarker(const QString &id, int index, double lat, double lng)
{
    // Every partner with that id is moved to the marker and position; an unknown id changes
    // nothing.
    for (MapPartner &p : m_partners)
        if (p.id == id) {
            p.markerIndex = index;
            p.lat = lat;
            p.lng = lng;
        }
}

KindCounts MapTools::setKindShown(int code, bool shown)
{
    // evaluate() waits for the page, so the counts returned already reflect the change.
    return countsOf(
        m_page->evaluate(QStringLiteral("setKindShown(%1,%2)")
                             .arg(code)
                             .arg(shown ? QStringLiteral("true") : QStringLiteral("false"))));
}

KindCounts MapTools::kindCounts()
{
    return countsOf(m_page->evaluate(QStringLiteral("kindCounts()")));
}

QList<MarkerPosition> MapTools::markerPositions()
{
    QList<MarkerPosition> out;
    const QVariantList list = m_page->evaluate(QStringLiteral("markerPositions()")).toList();
    out.reserve(list.size());
    for (const QVariant &v : list) {
        const QVariantList t = v.toList();
        if (t.size() < 3)
            continue;
        // Each entry is [kind code, latitude, longitude]; entries with fewer than three items are
        // skipped.
        out.append({t.at(0).toInt(), t.at(1).toDouble(), t.at(2).toDouble()});
    }
    return out;
}

bool MapTools::showMarker(int index)
{
    // The marker's info text is sent first, so the window opened by showMarker has its content.
    m_page->sendMarkerInfos();
    return m_page->evaluate(QStringLiteral("showMarker(%1)").arg(index)).toBool();
}

void MapTools::setCorrectionMode(bool on)
{
    m_page->evaluate(QStringLiteral("setCorrectionMode(%1)")
                         .arg(on ? QStringLiteral("true") : QStringLiteral("false")));
}

int MapTools::setHeatMap(bool on)
{
    // The page's answer is returned as an int; an answer that is not a number gives 0.
    return m_page
        ->evaluate(QStringLiteral("setHeatMap(%1)")
                       .arg(on ? QStringLiteral("true") : QStringLiteral("false")))
        .toInt();
}

QList<ShownMarker> MapTools::shownMarkers()
{
    QList<ShownMarker> out;
    m_page->sendMarkerInfos();
    const QVariantList list = m_page->evaluate(QStringLiteral("shownMarkers()")).toList();
    out.reserve(list.size());
    for (const QVariant &v : list) {
        const QVariantList t = v.toList();
        if (t.size() < 5)
            continue;
        // Each entry needs five items, read as two ints, latitude, longitude and a text.
        out.append({t.at(0).toInt(), t.at(1).toInt(), t.at(2).toDouble(), t.at(3).toDouble(),
                    t.at(4).toString()});
    }
    return out;
}

void MapTools::moveMarker(int index, double lat, double lng)
{
    // Seven decimals keep positions to about a centimetre. The call is only queued, so no answer
    // is waited for.
    m_page->run(QStringLiteral("moveMarker(%1,%2,%3)")
                    .arg(index)
                    .arg(QString::number(lat, 'f', 7), QString::number(lng, 'f', 7)));
}

void MapTools::setOriginLine(int index, const QString &line)
{
    // The line is escaped as HTML text first and then quoted as a script string literal, so the
    // page receives it as plain text inside one argument.
    m_page->run(QLatin1String("setMarkerOriginLine(") + QString::number(index) + QLatin1Char(',') +
                escape::scriptLiteral(escape::htmlText(line)) + QLatin1Char(')'));
}

} // namespace webmap
