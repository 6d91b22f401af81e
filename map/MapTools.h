#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace webmap
{

class WebMapPage;

// The partner kinds by marker code, as the legend names them.
enum class PartnerKind { Customer = 0, Competitor = 1, Both = 2 };
constexpr int partnerKindCount = 3;

// Placed markers of each partner kind (index: marker code 0, 1, 2).
using KindCounts = std::array<int, partnerKindCount>;

// One partner of the last plot run, and where its pin is.
struct MapPartner {
    QString id;
    QString code;
    QString name;
    int kind = 0;         // marker code 0..2
    int markerIndex = -1; // the index-th marker put; -1 when not on the map
    double lat = 0;       // where its pin stands
    double lng = 0;
    QString address{}; // "street no., postal code city"
    QString city{};
};

// A pin the program put on the map, in the order put (its marker index on
// the page): a partner (kind 0..2) or an office (3, 4). The exports write
// from a list of these, not from the page.
struct PlacedPin {
    QString code;
    QString name;
    int kind = 0;
    double lat = 0;
    double lng = 0;
    QString infoHtml; // the info window, as the map shows it
    QString id{};     // the partner's knt_kntid (empty for an office)
    QString postal{}; // the address, from the partner's record (for the CSV:
                      // tools::ShownPins::readAddresses)
    QString city{};
    QString street{};
    QString houseNo{};
};

// One marker as the page recorded it.
struct MarkerPosition {
    int code = 0;
    double lat = 0;
    double lng = 0;
};

// A marker drawn under the current choice of kinds, for the exports.
struct ShownMarker {
    int index = 0;
    int code = 0;
    double lat = 0;
    double lng = 0;
    QString info; // the info window's HTML, as the page holds it
};

// One file of the page's resources (Leaflet, the pin pictures), e.g.
// "leaflet/leaflet.js"; empty when there is none.
QByteArray pageResource(const QString &name);

// One row of the plot query as the tools need it (texts as read).
struct PlotRowEntry {
    QString id;
    QString code;
    QString name;
    QString icon;
    QString latitude;
    QString longitude;
    QString address{}; // street no., postal code city
    QString city{};
};

// The partners of the last plot run with their pins: the search field's
// completions and the lookup of a partner's marker. Markers are matched to
// rows by kind and position (after the run every placed partner's position
// is stored), each marker to at most one row, in the order they were put.
class PartnerDirectory
{
  public:
    void build(const QList<PlotRowEntry> &rows, const QList<MarkerPosition> &markers);
    void clear() { m_partners.clear(); }

    const QList<MapPartner> &partners() const { return m_partners; }
    // Partners whose code or name begins with `prefix` (case and Polish
    // letters folded), in code order; at most `limit` of them.
    QList<MapPartner> matching(const QString &prefix, int limit = 50) const;
    // The text the search field shows for a partner ("KOD – nazwa").
    static QString displayText(const MapPartner &partner);
    // The partner the field's text names: the display text, an exact code or
    // an exact name, or the only partner that begins that way. Null when none.
    const MapPartner *find(const QString &text) const;
    // The partner whose pin is the index-th marker put, or null.
    const MapPartner *byMarker(int index) const;
    // Notes that the index-th marker now stands elsewhere.
    void setMarkerPosition(int index, double lat, double lng);
    // The partner with this id, or null.
    const MapPartner *byId(const QString &id) const;
    // Notes that the partner's pin is now the index-th marker, at the position.
    void setMarker(const QString &id, int index, double lat, double lng);

    // Upper case without diacritics, for comparing what the user types.
    static QString folded(const QString &text);

  private:
    QList<MapPartner> m_partners;
};

// Marker code of an "ikona" value, as the page reads it (anything else is 0).
int markerCodeOf(const QString &icon);

// The page's side of the map tools: the kinds shown and the partner lookup.
// Every call waits for the page; failures are thrown as ScriptError.
class MapTools
{
  public:
    explicit MapTools(WebMapPage *page) : m_page(page) {}

    KindCounts setKindShown(int code, bool shown);
    KindCounts kindCounts();
    QList<MarkerPosition> markerPositions();
    // Centres the map on the index-th marker and opens its info window.
    bool showMarker(int index);
    // While on, the partners' pins can be dragged; a drop is reported
    // through the page bridge (markerMoved) and the pin waits for moveMarker.
    void setCorrectionMode(bool on);
    // Shows or hides the customers' heat map; the number of customers in it.
    int setHeatMap(bool on);
    // The markers of the kinds shown, partners and offices, in the order put.
    QList<ShownMarker> shownMarkers();
    // Puts the index-th marker at the position. Queued, not waited for: it
    // may be called while another call to the page waits.
    void moveMarker(int index, double lat, double lng);
    // Says the index-th marker's origin anew in its info window (`line`:
    // "Położenie: …", plain text). Queued as moveMarker.
    void setOriginLine(int index, const QString &line);

  private:
    WebMapPage *m_page;
};

} // namespace webmap
