#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace db
{
class Connection;
class Dataset;
} // namespace db

namespace review
{

// Where a stored position came from.
enum class Source {
    Unknown,        // stored before the origin was kept, or by another program
    GeocodedFull,   // the geocoder, full address
    GeocodedCity,   // the geocoder, postal code and town (no street)
    GeocodedPostal, // the geocoder, postal code alone
    Lookup,         // the tools' address lookup (also its automatic walk)
    Regon,          // the REGON import
    HandCorrection, // a pin dragged on the map
    HandPlaced      // a point chosen by the user for an unplaced partner
};

// The word kept in the file, and back (an unknown word: Unknown).
QString sourceCode(Source source);
Source sourceFromCode(const QString &code);
// A position found only with a shorter address form.
bool isApproximate(Source source);
bool isGeocoded(Source source);

struct Provenance {
    Source source = Source::Unknown;
    QString address;  // the partner's address the position was found for
    QDateTime stored; // UTC; invalid when unknown
    QString latitude;
    QString longitude;
};

// The info window's line: "Położenie: adres pełny, 2026-12-13",
// "Położenie: pochodzenie nieznane" and the like.
QString positionLine(const Provenance &p);
// The info window's HTML with its "Położenie: …" line replaced by `line`
// (plain text, escaped here); unchanged when it has none. The map page
// does the same to a pin's window (setMarkerOriginLine).
QString withPositionLine(const QString &infoHtml, const QString &line);

// The provenance of the position stored today: a record whose values are not
// the stored ones (moved by another program since) says nothing.
Provenance effective(const Provenance &recorded, const QString &latitude, const QString &longitude);

// Which company database the partner ids belong to.
struct DatabaseKey {
    QString server;
    QString database;
    static DatabaseKey of(const db::Connection &connection);
};

// The provenance of stored positions and the rows the user chose to leave as
// they are ("Zostaw"), in tables of their own in the geocoding cache file,
// keyed by server, database and partner id: the company database gets
// nothing but the two coordinate attributes. A file that cannot be opened
// leaves the store closed: it then remembers nothing and every position is
// of unknown origin.
class ProvenanceStore
{
  public:
    ProvenanceStore(const QString &path, const DatabaseKey &key);
    ~ProvenanceStore();
    ProvenanceStore(const ProvenanceStore &) = delete;
    ProvenanceStore &operator=(const ProvenanceStore &) = delete;

    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }

    // False when the row could not be written.
    bool record(const QString &partnerId, Source source, const QString &address,
                const QString &latitude, const QString &longitude,
                const QDateTime &when = QDateTime::currentDateTimeUtc());
    // Many rows in one transaction; false when they could not be written.
    struct Row {
        QString partnerId;
        Source source = Source::Unknown;
        QString address;
        QString latitude;
        QString longitude;
    };
    bool recordAll(const QList<Row> &rows, const QDateTime &when = QDateTime::currentDateTimeUtc());
    Provenance lookup(const QString &partnerId) const;
    // Puts an earlier record back as it was, its date too (an undo); a
    // record of unknown origin removes the partner's record.
    bool restore(const QString &partnerId, const Provenance &earlier);
    // Every record of this database, partner id -> provenance.
    QHash<QString, Provenance> all() const;

    // "Zostaw": the partner is not listed while its address is `address`.
    bool keep(const QString &partnerId, const QString &address,
              const QDateTime &when = QDateTime::currentDateTimeUtc());
    // Partner id -> the address it was left with.
    QHash<QString, QString> kept() const;

    // The file positions are recorded in when no other is given: the
    // geocoding cache of the settings ([Mapa] GeocodeCacheFile), set at
    // start-up; empty until then (then nothing is recorded).
    static QString defaultPath();
    static void setDefaultPath(const QString &path);

  private:
    QString m_path;
    DatabaseKey m_key;
    QString m_connection;
    bool m_open = false;
};

// "postal, street number, town": the address text kept with a position.
QString addressText(const QString &postal, const QString &street, const QString &city);

// The partner's address as the plot run forms it ("postal, street number,
// town"), read through `query`; empty when the partner is not found.
// Throws DatabaseError.
QString partnerAddress(db::Dataset &query, const QString &partnerId);

// Records a position just stored through `query` for the partner, in the
// default file: the partner's address is read through the same query.
// Never throws: a position is stored whether or not its origin can be kept.
void recordStored(db::Dataset &query, const QString &partnerId, Source source,
                  const QString &latitude, const QString &longitude);

// The partner's record in the default file (of unknown origin when none),
// and putting it back after an undo (ProvenanceStore::restore). Never throw.
Provenance recordedOrigin(const db::Connection &connection, const QString &partnerId);
void restoreOrigin(const db::Connection &connection, const QString &partnerId,
                   const Provenance &earlier);

// A position stored, as many are recorded at once.
struct StoredPosition {
    QString partnerId;
    QString latitude;
    QString longitude;
};
// Records many positions just stored (an import) in one transaction, the
// partners' addresses read in one pass of the plot query; partners that are
// no customers nor competitors keep an unknown origin. Never throws.
void recordStoredAll(db::Connection &connection, Source source,
                     const QList<StoredPosition> &positions);

// The same with the address known (the plot run's row).
void recordStored(const db::Connection &connection, const QString &partnerId, Source source,
                  const QString &address, const QString &latitude, const QString &longitude);

} // namespace review
