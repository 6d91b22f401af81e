/*
 * Decides which stored partner positions look doubtful, from the provenance records, the "left as
 * is" list, an optional town locator and a spatial grid. findDoubtful parses every partner's
 * coordinates once and groups nearby points with neighbours. It then runs five independent tests
 * on each placed partner, and each test adds its own Finding, so one partner can appear up to five
 * times. Town positions are asked of the locator once per normalized postal code and town, then
 * cached for the whole run.
 */
#include "review/ReviewCheck.h"

#include "review/AddressNorm.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace review
{

namespace
{

constexpr double earthRadiusKm = 6371.0088;
constexpr double pi = 3.14159265358979323846;
// Length of one degree along a meridian on this sphere, about 111 195 m; it turns metre distances
// into cell sizes in degrees.
constexpr double metresPerDegree = earthRadiusKm * 1000.0 * pi / 180.0;

double radians(double degrees)
{
    return degrees * pi / 180.0;
}

// Partners whose coordinates are missing, unparsable, infinite or outside ±90/±180 get no position
// and are passed over by every test.
std::optional<LatLon> positionOf(const Partner &p)
{
    bool okN = false, okE = false;
    const double n = p.latitude.trimmed().toDouble(&okN);
    const double e = p.longitude.trimmed().toDouble(&okE);
    if (!okN || !okE || !std::isfinite(n) || !std::isfinite(e) || std::fabs(n) > 90 ||
        std::fabs(e) > 180)
        return std::nullopt;
    return LatLon{n, e};
}

// Partners (indexes) within `metres` of each other, found through a grid of
// cells that size: only the neighbouring cells are looked at.
QList<QList<int>> neighbours(const QList<std::optional<LatLon>> &at, double metres)
{
    // 10 m gives a cell of about 0.00009 degrees; because a cell spans at least the distance in
    // latitude, a partner within range lies at most one cell north or south.
    const double cell = metres / metresPerDegree;
    QHash<QPair<qint64, qint64>, QList<int>> grid;
    const auto key = [cell](const LatLon &p) {
        return QPair<qint64, qint64>(qint64(std::floor(p.latitude / cell)),
                                     qint64(std::floor(p.longitude / cell)));
    };
    for (int i = 0; i < at.size(); ++i)
        if (at[i])
            grid[key(*at[i])].append(i);
    QList<QList<int>> out(at.size());
    for (int i = 0; i < at.size(); ++i) {
        if (!at[i])
            continue;
        const auto k = key(*at[i]);
        // A degree of longitude is shorter away from the equator: more
        // cells of it lie within the distance.
        const double shrink = std::max(0.01, std::cos(radians(at[i]->latitude)));
        // At latitude 52° the cosine is about 0.616, and 1/0.616 ≈ 1.62 rounds up to 2, so five
        // columns of cells are searched east to west; the 0.01 floor caps the span at 100 near the
        // poles.
        const qint64 spanE = qint64(std::ceil(1.0 / shrink));
        for (qint64 dn = -1; dn <= 1; ++dn)
            for (qint64 de = -spanE; de <= spanE; ++de) {
                const auto it = grid.constFind({k.first + dn, k.second + de});
                if (it == grid.constEnd())
                    continue;
                // The cells only narrow the candidates and the haversine distance decides; a
                // partner is never its own neighbour, and each close pair shows up in both lists.
                for (int j : *it)
                    if (j != i && distanceKm(*at[i], *at[j]) * 1000.0 <= metres)
                        out[i].append(j);
            }
    }
    return out;
}

} // namespace

QString reasonText(Reason reason)
{
    switch (reason) {
    case Reason::AddressChanged:
        return QStringLiteral("adres zmieniony");
    case Reason::FarFromTown:
        return QStringLiteral("daleko od miejscowości");
    case Reason::SharedPoint:
        return QStringLiteral("wspólny punkt");
    case Reason::Approximate:
        return QStringLiteral("przybliżone");
    case Reason::OutsideCountry:
        return QStringLiteral("poza krajem");
    }
    // Reached only for a value outside the enumeration, which gives an empty text.
    return QString();
}

double distanceKm(const LatLon &a, const LatLon &b)
{
    const double dLat = radians(b.latitude - a.latitude);
    const double dLon = radians(b.longitude - a.longitude);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(radians(a.latitude)) * std::cos(radians(b.latitude)) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push sqrt(h) just above 1 for nearly antipodal points; the min keeps it inside
    // asin's domain.
    return 2 * earthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

bool isPolishPostalCode(const QString &postal)
{
    // Two digits, a hyphen and three digits, with surrounding spaces allowed: "00-950" matches,
    // "00950" does not.
    static const QRegularExpression code(QStringLiteral("^\\s*\\d{2}-\\d{3}\\s*$"));
    return code.match(postal).hasMatch();
}

bool insidePoland(const LatLon &p)
{
    // The country's bounding box with a margin of a few kilometres.
    return p.latitude >= 48.95 && p.latitude <= 54.90 && p.longitude >= 14.05 &&
           p.longitude <= 24.20;
}

bool needsRegeocoding(const Provenance &recordedNow, const QString &addressToday)
{
    // Lookup, REGON and hand positions are never regeocoded; a geocoded one is when its recorded
    // address no longer matches today's under sameAddress.
    return isGeocoded(recordedNow.source) && !sameAddress(recordedNow.address, addressToday);
}

QList<Finding> findDoubtful(const QList<Partner> &partners,
                            const QHash<QString, Provenance> &recorded,
                            const QHash<QString, QString> &kept, const TownLocator &locator,
                            const CheckOptions &options)
{
    QList<std::optional<LatLon>> at;
    QStringList normalized;
    at.reserve(partners.size());
    for (const Partner &p : partners) {
        at.append(positionOf(p));
        normalized.append(normalizedAddress(p.address()));
    }
    const QList<QList<int>> near = neighbours(at, options.sharedPointMetres);
    QHash<QString, std::optional<LatLon>> towns;

    QList<Finding> out;
    for (int i = 0; i < partners.size(); ++i) {
        if (!at[i])
            continue;
        const Partner &p = partners[i];
        const auto keptIt = kept.constFind(p.id);
        // A partner left as is drops out of every test while its address matches the kept one;
        // once the address changes, it is checked again.
        if (keptIt != kept.constEnd() && sameAddress(*keptIt, p.address()))
            continue;
        const Provenance prov = effective(recorded.value(p.id), p.latitude, p.longitude);
        // The record's UTC time as a local date; an unknown or outdated origin leaves it invalid.
        const QDate since = prov.stored.isValid() ? prov.stored.toLocalTime().date() : QDate();
        const auto add = [&](Reason r) { out.append({p, r, since, prov}); };

        if (prov.source != Source::Unknown && !sameAddress(prov.address, p.address()))
            add(Reason::AddressChanged);
        // Skipped without a locator, or when both postal code and town are blank. Towns the
        // locator cannot place are cached too, so each is asked only once.
        if (locator && !(p.postal.trimmed().isEmpty() && p.city.trimmed().isEmpty())) {
            const QString town = normalizedAddress(p.postal) + u'|' + normalizedAddress(p.city);
            auto it = towns.find(town);
            if (it == towns.end())
                it = towns.insert(town, locator(p.postal.trimmed(), p.city.trimmed()));
            if (*it && distanceKm(**it, *at[i]) > options.farFromTownKm)
                add(Reason::FarFromTown);
        }
        // Counts distinct normalized addresses, the partner's own included. Three partners on one
        // point, two of them sharing an address, give 2, below the default 3, so several partners
        // at one address are not flagged.
        QSet<QString> addresses{normalized[i]};
        for (int j : near[i])
            addresses.insert(normalized[j]);
        if (addresses.size() >= options.sharedPointPartners)
            add(Reason::SharedPoint);
        if (isApproximate(prov.source))
            add(Reason::Approximate);
        // Only a well-formed Polish code leads to the box test; foreign or blank codes never do.
        if (isPolishPostalCode(p.postal) && !insidePoland(*at[i]))
            add(Reason::OutsideCountry);
    }
    return out;
}

int partnerCount(const QList<Finding> &findings)
{
    // A partner with several reasons counts once.
    QSet<QString> ids;
    for (const Finding &f : findings)
        ids.insert(f.partner.id);
    return int(ids.size());
}

} // namespace review
