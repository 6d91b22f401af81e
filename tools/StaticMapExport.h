#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace db
{
class Dataset;
}

namespace tools
{

// Where the static map page takes the map script and the pin pictures from.
struct StaticMapOptions {
    // The map script loader; the page adds "?file=api&v=2&key=KEY" to it.
    QString loaderAddress;
    QString apiKey;
    // The folder address of the pictures "mm_20_red.png" ... "mm_20_shadow.png",
    // ending with "/"; empty for pictures beside the page.
    QString pinAddress;
};

// One row of the partner query as the static map reads it.
struct PartnerPoint {
    QString n;        // latitude text, column "N"
    QString e;        // longitude text, column "E"
    QString nazwa;    // partner code, column "NAZWA"
    QString adres;    // address, column "ADRES"
    int odbiorca = 0; // column "Knt_Rodzaj_Odbiorca"
    int konkurencja = 0;
};

// The page as built: its lines and what became of the rows.
struct StaticMapPage {
    QStringList lines;
    int points = 0;  // rows written as points
    int skipped = 0; // rows left out (no usable coordinates, unreadable)
};

// The static map page: a standalone version-2 map page that shows every
// partner of the partner query with legacy coordinates "N" and "E", written
// into its script as a points list. Nothing is geocoded or stored.
class StaticMapExport
{
  public:
    explicit StaticMapExport(StaticMapOptions options = {});

    // Builds the page from the partner query's rows, from its first row to its
    // end (where the query is left); a browser of browserWidth x browserHeight
    // pixels gets a map 50 pixels narrower and lower. The query's text and
    // filter are not touched, with one exception: a query that has not been
    // opened yet and holds the legacy partner query (or nothing) is opened
    // with the legacy partner query. Any other closed query throws
    // db::DatabaseError, as does a failure to open.
    StaticMapPage build(db::Dataset &partnerQuery, int browserWidth, int browserHeight) const;

    // The page up to and including the opening of addPoints().
    QStringList headLines() const;
    // The rest of the page after the points list.
    static QStringList tailLines(int browserWidth, int browserHeight);

    // The current row of the query; throws db::DatabaseError when a column
    // is missing and for a kind column that is not a whole number. NULL reads
    // as the empty text, or 0.
    static PartnerPoint readRow(const db::Dataset &query);
    // The points list line of entry `number`, or nothing when the row has no
    // usable coordinates (empty, not a number, out of range).
    static std::optional<QString> pointLine(int number, const PartnerPoint &row);
    // The marker picture variable: icon2 (customer and competitor, blue),
    // icon0 (customer, red) or icon1 (anyone else, orange).
    static QString markerIcon(int odbiorca, int konkurencja);

    // The file's bytes: the lines ended by CR LF each, in Windows-1250.
    static QByteArray fileContents(const QStringList &lines);
    // Writes the lines to `path`, replacing the file; throws ToolError
    // "Cannot create file "PATH". REASON" when it cannot.
    static void save(const QStringList &lines, const QString &path);

  private:
    StaticMapOptions m_options;
};

// The file the generated map pages are written to and shown from:
// "googlemap.html" in the user's own application-data folder, which is
// created when missing.
QString lookupFilePath();

} // namespace tools
