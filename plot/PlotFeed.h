#pragma once

#include "db/Statement.h"
#include "map/MapPage.h"
#include "plot/PlotText.h"
#include "review/Provenance.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace db
{
class Connection;
class RowStream;
} // namespace db

namespace plot
{

// The address forms the geocoding cache knows as found: form -> position.
using KnownPositions = QHash<QString, QPair<QString, QString>>;

// One partner of the plot query, read and made ready for the walk: a
// partner with a stored position comes with its marker and its log line.
// The row comes only where the walk needs it (a partner to geocode, a stored
// position that is no number): the rows of the many placed ones are let go
// on the building thread, not on the thread that walks.
struct PlotItem {
    PlotRow row;
    bool stored = false;         // a latitude is stored
    bool placed = false;         // stored, and the position is a number
    webmap::StoredMarker marker; // when placed
    QString currentLine;         // "AKTUALNY(...)" when stored
    // When placed, for the exports: the partner's code, name and id, the
    // marker code and the position as numbers.
    QString code, name, id;
    int kind = 0;
    double lat = 0, lng = 0;
};

// The address form a stored position was found with, as the geocoding cache
// remembers it: a shorter form when the full one was not found and the
// shorter one gave this very position; the full form otherwise.
AddressForm knownForm(const PlotRow &row, const KnownPositions &known);

// A stored coordinate text (a number by isStoredPosition) as the page reads it.
double coordinateValue(const QString &text);

// The partner's own name (knt_nazwa1): the query's acronym is
// "(code) name".
QString partnerName(const PlotRow &row);

// What the run knows of the stored positions' origins: the info windows say
// it, and with `regeocodeChanged` a geocoded position found for another
// address than today's is geocoded afresh (the row comes as one to geocode).
struct PositionOrigins {
    QHash<QString, review::Provenance> recorded; // partner id -> provenance
    bool regeocodeChanged = true;
};

// The item of one row of the plot query.
PlotItem makeItem(const PlotRow &row, const KnownPositions &known,
                  const PositionOrigins *origins = nullptr, bool pinFields = true);

// Reads the plot query on a thread and a connection of its own, and builds
// the markers and log lines of the stored partners on another, so that this
// is done while the map page loads and places the markers sent before. The
// items come out in the query's order. When the second connection cannot be made
// (a server that allows one login only), the rows are read on the calling
// thread through the program's connection when first asked for.
class PlotFeed
{
  public:
    // Starts reading at once, on a twin of `connection`.
    PlotFeed(db::Connection &connection, const db::Statement &statement);
    // Stops reading (after the row at hand) and waits for the threads.
    ~PlotFeed();
    PlotFeed(const PlotFeed &) = delete;
    PlotFeed &operator=(const PlotFeed &) = delete;

    // The cache's found forms; no stored partner is made ready before this
    // is called once (the query runs meanwhile).
    void setKnownPositions(const KnownPositions &known);
    // The origins of the stored positions; set before setKnownPositions()
    // to be used (none: the items say nothing of them).
    void setOrigins(const PositionOrigins &origins);
    // Whether the items carry their pin's fields for the exports (code,
    // name, id, position as numbers); on by default. Set before
    // setKnownPositions() to be used.
    void setPinFields(bool on);

    // Moves the items read so far to the end of `into`; true when there were
    // any. Throws the query's error (db::DatabaseError) once the items before
    // it are taken.
    bool take(std::vector<PlotItem> &into);
    // True once every item has been taken (or the query failed).
    bool atEnd();
    // True when items are waiting or the end (or an error) has come.
    bool ready();
    // True when items are waiting to be taken.
    bool hasItems();
    // Rows read so far; all of them once atEnd().
    int rowCount();
    // Blocks up to `ms` for ready(); true when ready.
    bool waitUntilReady(int ms);

  private:
    void pushRows(std::vector<PlotRow> &chunk);
    void pushItems(std::vector<PlotItem> &chunk);
    void wakeCaller();
    void readHere();

    db::Connection &m_connection;
    db::Statement m_statement;
    QObject m_waker; // gets an empty queued call when items come: a waiting loop wakes

    QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<std::vector<PlotRow>> m_rows; // read, not yet made items
    bool m_rowsEnded = false;                // every row is read (or failed)
    std::vector<PlotItem> m_items;           // made, not yet taken
    int m_count = 0;                         // items made so far
    KnownPositions m_known;
    bool m_knownSet = false;
    std::shared_ptr<const PositionOrigins> m_origins;
    bool m_pinFields = true;
    bool m_ended = false;         // every item is made (or the query failed)
    bool m_connectFailed = false; // read on the caller's thread instead
    std::exception_ptr m_error;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_reader;
    std::unique_ptr<QThread> m_builder;
};

} // namespace plot
