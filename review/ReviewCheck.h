#pragma once

#include "review/Provenance.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace review
{

// Why a stored position is doubtful.
enum class Reason {
    AddressChanged, // the address today is not the one the position was found for
    FarFromTown,    // farther than FarFromTownKm from the geocoder's postal code and town
    SharedPoint,    // three or more partners with different addresses within 10 m
    Approximate,    // found only with a shorter address form
    OutsideCountry  // outside Poland with a Polish postal code
};
// As the list and the CSV write it: "adres zmieniony", "daleko od
// miejscowości", "wspólny punkt", "przybliżone", "poza krajem".
QString reasonText(Reason reason);

// One placed partner as the check sees it.
struct Partner {
    QString id;
    QString code;
    QString name;
    QString postal;
    QString street; // street and house number
    QString city;
    QString latitude; // as stored
    QString longitude;
    QString address() const { return addressText(postal, street, city); }
};

struct Finding {
    Partner partner;
    Reason reason = Reason::AddressChanged;
    QDate since; // when the position was stored, when known
    Provenance provenance;
};

struct LatLon {
    double latitude = 0;
    double longitude = 0;
};
// Great-circle distance (haversine, R = 6371.0088 km).
double distanceKm(const LatLon &a, const LatLon &b);

// Where the geocoder puts a postal code and town; nothing when unknown.
// Asked once per town by the check.
using TownLocator =
    std::function<std::optional<LatLon>(const QString &postal, const QString &city)>;

bool isPolishPostalCode(const QString &postal);
bool insidePoland(const LatLon &p);

struct CheckOptions {
    double farFromTownKm = 25;
    double sharedPointMetres = 10;
    int sharedPointPartners = 3;
};

// The doubtful positions among `partners` (placed ones; others are passed
// over), one finding per partner and reason, in partner order. `recorded`
// is the provenance store's content, `kept` the partners left as they are
// ("Zostaw") with the address they had then: they are not listed while the
// address is the same. Without a locator reason 2 is not looked at.
QList<Finding> findDoubtful(const QList<Partner> &partners,
                            const QHash<QString, Provenance> &recorded,
                            const QHash<QString, QString> &kept, const TownLocator &locator,
                            const CheckOptions &options = {});

// Partners (ids) whose geocoded position was found for an address other than
// today's: the run geocodes them afresh when RegeocodeChanged is on.
bool needsRegeocoding(const Provenance &recordedNow, const QString &addressToday);

// Partners counted once: the figure of "Do sprawdzenia: N".
int partnerCount(const QList<Finding> &findings);

} // namespace review
