#pragma once

#include "map/MapTools.h"
#include "map/PlacedPins.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <utility>

class QIODevice;

namespace session
{
class Session;
}

namespace tools
{

// One pin as the exports write it: a partner (kind 0..2) or an office (3, 4).
using ExportPin = webmap::PlacedPin;

enum class ExportFormat { Unknown, Csv, GeoJson, Kml, Html };

// The format a file name asks for by its extension (.csv, .geojson or
// .json, .kml, .html or .htm; letter case ignored).
ExportFormat exportFormatOf(const QString &path);
// "Odbiorca", "Konkurencja", "Konkurencja/Odbiorca", "Biuro".
QString kindName(int kind);

// A pin's fields as UTF-8 where a source keeps them so (views into it,
// valid until the source changes).
struct Utf8Pin {
    QByteArrayView code, name, postal, city, street, houseNo;
    int kind = 0;
    double lat = 0, lng = 0;
};

// The pins an export writes, read one at a time (none of the formats needs
// them all at once).
class PinSource
{
  public:
    virtual ~PinSource() = default;
    virtual qsizetype size() const = 0;
    virtual ExportPin at(qsizetype i) const = 0;
    virtual int kindAt(qsizetype i) const { return at(i).kind; }
    // The pin's fields without texts in between; false when the source has
    // no such way (at() then).
    virtual bool utf8At(qsizetype, Utf8Pin &) const { return false; }
};

// A list the caller holds.
class PinList : public PinSource
{
  public:
    explicit PinList(const QList<ExportPin> &pins) : m_pins(pins) {}
    qsizetype size() const override { return m_pins.size(); }
    ExportPin at(qsizetype i) const override { return m_pins[i]; }

  private:
    const QList<ExportPin> &m_pins;
};

// The pins a run placed (in the order put) that the kind filters show
// (`kindShown` by marker code 0..2; offices always), each where its partner's
// pin stands now in `directory` (a corrected position) when it is there;
// with `onlyIds`, of the partners only those (the map filtered to an area).
// Holds the run's pins by reference: it lives no longer than they do.
class ShownPins : public PinSource
{
  public:
    ShownPins(const webmap::PlacedPins &placed, const std::array<bool, 3> &kindShown,
              const webmap::PartnerDirectory *directory = nullptr,
              const QSet<QString> *onlyIds = nullptr);
    qsizetype size() const override { return m_shown.size(); }
    ExportPin at(qsizetype i) const override;
    int kindAt(qsizetype i) const override { return m_placed.kind(m_shown[i]); }
    bool utf8At(qsizetype i, Utf8Pin &pin) const override;
    // Reads the partners' addresses (by their ids) for the CSV columns.
    void readAddresses(session::Session &session);
    // The origin lines ("Położenie: …") said anew since the run, by partner
    // id (a correction, its undo, a position geocoded again): the info
    // windows written say them. Held by pointer: it must outlive the pins.
    void setOriginLines(const QHash<QString, QString> *byId) { m_originLines = byId; }

  private:
    const webmap::PlacedPins &m_placed;
    QList<qsizetype> m_shown;                            // indices into m_placed
    QHash<qsizetype, std::pair<double, double>> m_moved; // by index into m_placed
    // Postal code, city, street and house number of the shown partners, each
    // packed (webmap::packUtf8) one after another; m_addressAt by index into
    // m_shown: where a partner's four begin, -1 when not read.
    QByteArray m_addressText;
    QList<qint64> m_addressAt;
    const QHash<QString, QString> *m_originLines = nullptr;
};

// How many partner rows (offices left out) an export of the pins holds.
int partnerCount(const PinSource &pins);
// "Zapisano plik PATH (wierszy: N).": what a save says when it is done.
QString savedFileText(const QString &path, int rows);

// The partners (offices left out) in each format. The CSV columns: code,
// name, kind, postal code, city, street, house number, latitude, longitude,
// the numbers with a decimal comma (as a Polish spreadsheet reads them).
QByteArray csvExport(const QList<ExportPin> &pins);
QByteArray geoJsonExport(const QList<ExportPin> &pins);
QByteArray kmlExport(const QList<ExportPin> &pins);
// A page that needs no program: Leaflet, the pin pictures and every pin with
// its info window are inside; only the map tiles come from `tileUrl`.
QByteArray htmlExport(const QList<ExportPin> &pins, const QString &tileUrl);

// Writes the pins in the format into the open device, piece by piece;
// false when a write failed (or the format is unknown).
bool writeExport(QIODevice &out, ExportFormat format, const PinSource &pins,
                 const QString &tileUrl);

// Writes the pins in the file's format, atomically, streaming into the file. On failure returns
// false with `error` in Polish.
bool exportPins(const QString &path, const PinSource &pins, const QString &tileUrl, QString *error);
bool exportPins(const QString &path, const QList<ExportPin> &pins, const QString &tileUrl,
                QString *error);

// The rows of the last plot run as the map tools read them: the shared
// query's text run again on a query of its own (the positions found during
// the run are stored by then), with the partners' full names.
QList<webmap::PlotRowEntry> readPlotRows(session::Session &session);

} // namespace tools
