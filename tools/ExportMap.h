#pragma once

#include "map/MapTools.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace session
{
class Session;
}

namespace tools
{

// One pin as the exports write it: a partner (kind 0..2) or an office (3, 4).
struct ExportPin {
    QString code;
    QString name;
    int kind = 0;
    double lat = 0;
    double lng = 0;
    QString infoHtml; // the info window, as the map shows it
    QString id{};     // the partner's knt_kntid
    QString postal{}; // the address, from the partner's record (fillAddresses)
    QString city{};
    QString street{};
    QString houseNo{};
};

enum class ExportFormat { Unknown, Csv, GeoJson, Kml, Html };

// The format a file name asks for by its extension (.csv, .geojson or
// .json, .kml, .html or .htm; letter case ignored).
ExportFormat exportFormatOf(const QString &path);
// "Odbiorca", "Konkurencja", "Konkurencja/Odbiorca", "Biuro".
QString kindName(int kind);

// The shown markers with their partners' codes and names.
QList<ExportPin> pinsOf(const webmap::PartnerDirectory &directory,
                        const QList<webmap::ShownMarker> &markers);

// Reads the partners' addresses into the pins (by their ids).
void fillAddresses(session::Session &session, QList<ExportPin> &pins);
// How many partner rows (offices left out) an export of the pins holds.
int partnerCount(const QList<ExportPin> &pins);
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

// Writes the pins in the file's format, atomically. On failure returns false
// with `error` in Polish.
bool exportPins(const QString &path, const QList<ExportPin> &pins, const QString &tileUrl,
                QString *error);

// The rows of the last plot run as the map tools read them: the shared
// query's text run again on a query of its own (the positions found during
// the run are stored by then), with the partners' full names.
QList<webmap::PlotRowEntry> readPlotRows(session::Session &session);

} // namespace tools
