/*
 * Keeps, beside the company database, a record of where each partner's stored coordinates came
 * from and which partners the user chose to leave unlisted, in two SQLite tables inside the
 * geocoding cache file. ProvenanceStore registers its own named Qt SQL connection per instance and
 * checks the file's header before opening it. When the file is foreign or unusable the store stays
 * closed, and every call then returns false or an empty result. Rows are keyed by the server and
 * database of the company connection plus the trimmed partner id. The free functions open a
 * short-lived store on the default path, so nothing is recorded until setDefaultPath has been
 * given a non-empty path.
 */
#include "review/Provenance.h"

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Statements.h"
#include "review/ReviewScan.h"
#include "text/Escape.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>
#include <cmath>

namespace review
{

namespace
{

// Pairs each Source with the word written to the source column; sourceCode and sourceFromCode both
// walk this table, so a Source missing here is written as "unknown".
struct SourceName {
    Source source;
    const char *code;
};
constexpr SourceName sourceNames[] = {
    {Source::Unknown, "unknown"},
    {Source::GeocodedFull, "full"},
    {Source::GeocodedCity, "city"},
    {Source::GeocodedPostal, "postal"},
    {Source::Lookup, "lookup"},
    {Source::Regon, "regon"},
    {Source::HandCorrection, "correction"},
    {Source::HandPlaced, "placed"},
};

// Each store registers its connection under a distinct name, so stores alive at the same time do
// not replace each other's connection; the atomic counter yields 1, 2, 3… in call order even
// across threads.
QString nextConnectionName()
{
    static QAtomicInt serial;
    return QStringLiteral("zorvik-provenance-%1").arg(serial.fetchAndAddRelaxed(1) + 1);
}

// Function-local statics, built on first use; the mutex guards the path string of
// defaultPathValue.
QMutex &defaultPathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &defaultPathValue()
{
    static QString path;
    return path;
}

// Compares coordinate texts as numbers when both parse, within 1e-7 degrees (about a centimetre),
// so "52.1" and "52.100" match; when either does not parse, the trimmed texts must be identical.
bool sameNumber(const QString &a, const QString &b)
{
    bool okA = false, okB = false;
    const double x = a.trimmed().toDouble(&okA);
    const double y = b.trimmed().toDouble(&okB);
    if (!okA || !okB)
        return a.trimmed() == b.trimmed();
    return std::fabs(x - y) < 1e-7;
}

} // namespace

QString sourceCode(Source source)
{
    for (const SourceName &n : sourceNames)
        if (n.source == source)
            return QString::fromLatin1(n.code);
    return QStringLiteral("unknown");
}

Source sourceFromCode(const QString &code)
{
    // An exact, case-sensitive match; any other word gives Unknown, so an unreadable row reads as
    // a position of unknown origin.
    for (const SourceName &n : sourceNames)
        if (code == QLatin1String(n.code))
            return n.source;
    return Source::Unknown;
}

bool isApproximate(Source source)
{
    // Only the two shortened-address geocoder results are approximate; isGeocoded adds the
    // full-address one, leaving lookup, REGON and hand positions out.
    return source == Source::GeocodedCity || source == Source::GeocodedPostal;
}

bool isGeocoded(Source source)
{
    return source == Source::GeocodedFull || isApproximate(source);
}

QString withPositionLine(const QString &infoHtml, const QString &line)
{
    // The program's own line, the last: the partner's texts before it may
    // hold the same words.
    const QString head = QStringLiteral("<BR>Położenie: ");
    qsizetype at = infoHtml.lastIndexOf(head);
    if (at < 0)
        return infoHtml;
    // Skips the four characters of "<BR>", so the break stays and only the text after it is
    // replaced up to the next tag: "a<BR>Położenie: x<BR>b" with line "Położenie: y" gives
    // "a<BR>Położenie: y<BR>b". When no tag follows, everything after the break is replaced.
    at += 4;
    const qsizetype end = infoHtml.indexOf(u'<', at);
    return infoHtml.left(at) + escape::htmlText(line) + (end < 0 ? QString() : infoHtml.mid(end));
}

QString positionLine(const Provenance &p)
{
    QString what;
    // Unknown returns at once and so never gets a date; every other source gets its label, then
    // the stored UTC time turned into a local yyyy-MM-dd date, which near midnight can differ from
    // the UTC day.
    switch (p.source) {
    case Source::Unknown:
        return QStringLiteral("Położenie: pochodzenie nieznane");
    case Source::GeocodedFull:
        what = QStringLiteral("adres pełny");
        break;
    case Source::GeocodedCity:
        what = QStringLiteral("bez ulicy");
        break;
    case Source::GeocodedPostal:
        what = QStringLiteral("kod pocztowy");
        break;
    case Source::Lookup:
        what = QStringLiteral("z wyszukiwarki");
        break;
    case Source::Regon:
        what = QStringLiteral("z REGON");
        break;
    case Source::HandCorrection:
        what = QStringLiteral("poprawione ręcznie");
        break;
    case Source::HandPlaced:
        what = QStringLiteral("wskazane ręcznie");
        break;
    }
    if (p.stored.isValid())
        what += QStringLiteral(", ") +
                p.stored.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("Położenie: ") + what;
}

Provenance effective(const Provenance &recorded, const QString &latitude, const QString &longitude)
{
    // A record at 52.1/21.0 still counts against stored "52.1000000"/"21.0"; against 52.2 the
    // result is a default Provenance, Unknown with an invalid date.
    if (recorded.source == Source::Unknown || !sameNumber(recorded.latitude, latitude) ||
        !sameNumber(recorded.longitude, longitude))
        return Provenance{};
    return recorded;
}

DatabaseKey DatabaseKey::of(const db::Connection &connection)
{
    // Both parts are trimmed, so the same server and database written with stray spaces reach the
    // same rows.
    const QStringList params = connection.params();
    return {db::Connection::paramValue(params, QStringLiteral("Server")).trimmed(),
            db::Connection::paramValue(params, QStringLiteral("Database")).trimmed()};
}

ProvenanceStore::ProvenanceStore(const QString &path, const DatabaseKey &key)
    : m_path(path), m_key(key), m_connection(nextConnectionName())
{
    // An empty path leaves m_open false and registers no connection.
    if (m_path.isEmpty())
        return;
    // Only the geocoding cache file of this program (marked by SQLite's
    // application_id, as the cache marks it) or a file not there yet, which
    // is then marked: a setting that names another file (a folder, the
    // company's own database) leaves it untouched.
    constexpr quint32 cacheApplicationId = 0x5A4B4743; // "ZKGC"
    const QFileInfo info(m_path);
    // A zero-byte file is treated like a missing one and is marked as a new cache; a directory
    // counts as existing and is turned away just below by the isFile check.
    const bool existing = info.exists() && (!info.isFile() || info.size() > 0);
    if (existing) {
        QFile file(m_path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return;
        // The SQLite header is 100 bytes; it must start with the 16-byte magic string, and the
        // big-endian application_id sits at offset 68, so 72 bytes are the least needed. Any
        // mismatch returns before SQLite ever opens the file.
        const QByteArray header = file.read(100);
        if (header.size() < 72 || !header.startsWith(QByteArray("SQLite format 3\0", 16)) ||
            qFromBigEndian<quint32>(header.constData() + 68) != cacheApplicationId)
            return;
    } else {
        // Creates the parent folders so SQLite can create the file; the result is not checked, so
        // a failure shows up as db.open failing.
        QDir().mkpath(info.absolutePath());
    }
    // Every method later fetches this connection by name with open=false, so none of them reopens
    // a connection that failed here.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // Waits up to 2000 ms for a lock held by another connection to the same file instead of
    // failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return;
    QSqlQuery q(db);
    if (!existing &&
        !q.exec(QStringLiteral("pragma application_id = %1").arg(qint32(cacheApplicationId))))
        return;
    // m_open becomes true only if both tables exist or are created and both probe selects find
    // every column used later; any failing step leaves it false.
    m_open = q.exec(QStringLiteral("create table if not exists positions ("
                                   "server text not null, database text not null, "
                                   "partner text not null, source text not null, "
                                   "address text not null, stored text not null, "
                                   "latitude text, longitude text, "
                                   "primary key (server, database, partner))")) &&
             q.exec(QStringLiteral("create table if not exists review_kept ("
                                   "server text not null, database text not null, "
                                   "partner text not null, address text not null, "
                                   "kept text not null, "
                                   "primary key (server, database, partner))")) &&
             // A table of that name that is not ours leaves the store closed.
             q.exec(QStringLiteral("select server, database, partner, source, address, stored, "
                                   "latitude, longitude from positions limit 1")) &&
             q.exec(QStringLiteral(
                 "select server, database, partner, address, kept from review_kept limit 1"));
}

ProvenanceStore::~ProvenanceStore()
{
    // Only a constructor that got past the path and header checks registered a connection, so
    // there may be nothing to close or remove.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool ProvenanceStore::record(const QString &partnerId, Source source, const QString &address,
                             const QString &latitude, const QString &longitude,
                             const QDateTime &when)
{
    // "insert or replace" on the primary key keeps one row per server, database and partner: a
    // later record replaces the earlier one, date included. The id is trimmed here as in every
    // query, so " 12" and "12" share a row.
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("insert or replace into positions (server, database, partner, "
                             "source, address, stored, latitude, longitude) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    q.addBindValue(partnerId.trimmed());
    q.addBindValue(sourceCode(source));
    q.addBindValue(address);
    // Stored as UTC ISO-8601 text; lookup and all parse it back with the same format.
    q.addBindValue(when.toUTC().toString(Qt::ISODate));
    q.addBindValue(latitude);
    q.addBindValue(longitude);
    return q.exec();
}

bool ProvenanceStore::recordAll(const QList<Row> &rows, const QDateTime &when)
{
    if (!m_open)
        return false;
    // All rows share one timestamp and one transaction: the first failing insert rolls back every
    // row written so far and returns false. An empty list still begins and commits a transaction
    // and returns the commit's result.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert or replace into positions (server, database, partner, "
                             "source, address, stored, latitude, longitude) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString stored = when.toUTC().toString(Qt::ISODate);
    for (const Row &r : rows) {
        q.addBindValue(m_key.server);
        q.addBindValue(m_key.database);
        q.addBindValue(r.partnerId.trimmed());
        q.addBindValue(sourceCode(r.source));
        q.addBindValue(r.address);
        q.addBindValue(stored);
        q.addBindValue(r.latitude);
        q.addBindValue(r.longitude);
        if (!q.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

Provenance ProvenanceStore::lookup(const QString &partnerId) const
{
    if (!m_open)
        return {};
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("select source, address, stored, latitude, longitude from positions "
                             "where server = ? and database = ? and partner = ?"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    q.addBindValue(partnerId.trimmed());
    // A failed query and a partner without a row both give a default Provenance: Unknown, with an
    // invalid date.
    if (!q.exec() || !q.next())
        return {};
    // An unparsable stored text gives an invalid QDateTime, which positionLine then leaves out.
    return {sourceFromCode(q.value(0).toString()), q.value(1).toString(),
            QDateTime::fromString(q.value(2).toString(), Qt::ISODate), q.value(3).toString(),
            q.value(4).toString()};
}

bool ProvenanceStore::restore(const QString &partnerId, const Provenance &earlier)
{
    if (!m_open)
        return false;
    // A known origin is written back with its own stored time rather than now, so an undo keeps
    // the earlier date; an Unknown earlier record means there was no row, so the current one is
    // deleted.
    if (earlier.source != Source::Unknown)
        return record(partnerId, earlier.source, earlier.address, earlier.latitude,
                      earlier.longitude, earlier.stored);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(
        QStringLiteral("delete from positions where server = ? and database = ? and partner = ?"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    q.addBindValue(partnerId.trimmed());
    return q.exec();
}

QHash<QString, Provenance> ProvenanceStore::all() const
{
    QHash<QString, Provenance> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The rows are read once in order, so Qt need not buffer them for scrolling back.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select partner, source, address, stored, latitude, longitude "
                             "from positions where server = ? and database = ?"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    if (!q.exec())
        return out;
    // Ids come back as written, already trimmed; they are unique because the partner is part of
    // the primary key within one server and database.
    while (q.next())
        out.insert(q.value(0).toString(),
                   {sourceFromCode(q.value(1).toString()), q.value(2).toString(),
                    QDateTime::fromString(q.value(3).toString(), Qt::ISODate),
                    q.value(4).toString(), q.value(5).toString()});
    return out;
}

bool ProvenanceStore::keep(const QString &partnerId, const QString &address, const QDateTime &when)
{
    // Like record, one row per partner is replaced in place. It stores the address findDoubtful
    // later compares with today's; the kept time is written but kept() never reads it back.
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("insert or replace into review_kept (server, database, partner, "
                             "address, kept) values (?, ?, ?, ?, ?)"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    q.addBindValue(partnerId.trimmed());
    q.addBindValue(address);
    q.addBindValue(when.toUTC().toString(Qt::ISODate));
    return q.exec();
}

QHash<QString, QString> ProvenanceStore::kept() const
{
    QHash<QString, QString> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "select partner, address from review_kept where server = ? and database = ?"));
    q.addBindValue(m_key.server);
    q.addBindValue(m_key.database);
    if (!q.exec())
        return out;
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toString());
    return out;
}

QString ProvenanceStore::defaultPath()
{
    // The lock lets start-up set the path while other threads read it; each call returns a copy
    // taken under the lock.
    QMutexLocker lock(&defaultPathMutex());
    return defaultPathValue();
}

void ProvenanceStore::setDefaultPath(const QString &path)
{
    QMutexLocker lock(&defaultPathMutex());
    defaultPathValue() = path;
}

QString addressText(const QString &postal, const QString &street, const QString &city)
{
    // Each part is trimmed, but an empty one still gets its separators: ("00-001", "", "Warszawa")
    // gives "00-001, , Warszawa", so texts compared later keep the same shape.
    return postal.trimmed() + QStringLiteral(", ") + street.trimmed() + QStringLiteral(", ") +
           city.trimmed();
}

QString partnerAddress(db::Dataset &query, const QString &partnerId)
{
    // Replaces whatever SQL the dataset held and opens it; errors are not caught here, and only
    // the first row is read.
    query.setSql(db::sql::partnerAddressQuery(partnerId));
    query.open();
    if (query.eof())
        return QString();
    return addressText(query.fieldByName(QStringLiteral("KnT_KodP")),
                       query.fieldByName(QStringLiteral("KnT_Ulica")),
                       query.fieldByName(QStringLiteral("KnT_Miasto")));
}

void recordStored(db::Dataset &query, const QString &partnerId, Source source,
                  const QString &latitude, const QString &longitude)
{
    // A missing default path or a dataset without a connection records nothing. The address read
    // reuses `query`, so the caller's dataset is left holding the address query. Any exception
    // from the read or the store is swallowed.
    const QString path = ProvenanceStore::defaultPath();
    if (path.isEmpty() || !query.connection())
        return;
    try {
        const QString address = partnerAddress(query, partnerId);
        ProvenanceStore store(path, DatabaseKey::of(*query.connection()));
        store.record(partnerId, source, address, latitude, longitude);
    } catch (...) {
        // The position is stored; only its origin stays unknown.
    }
}

void recordStored(const db::Connection &connection, const QString &partnerId, Source source,
                  const QString &address, const QString &latitude, const QString &longitude)
{
    const QString path = ProvenanceStore::defaultPath();
    if (path.isEmpty())
        return;
    // This overload has no try block; the address comes from the caller, so no query runs against
    // the company database.
    ProvenanceStore store(path, DatabaseKey::of(connection));
    store.record(partnerId, source, address, latitude, longitude);
}

Provenance recordedOrigin(const db::Connection &connection, const QString &partnerId)
{
    // With no default path, or with a store that stays closed, the result is a default Provenance
    // of unknown origin.
    const QString path = ProvenanceStore::defaultPath();
    if (path.isEmpty())
        return {};
    const ProvenanceStore store(path, DatabaseKey::of(connection));
    return store.lookup(partnerId);
}

void restoreOrigin(const db::Connection &connection, const QString &partnerId,
                   const Provenance &earlier)
{
    // Does nothing without a default path; the store's result is not passed back.
    const QString path = ProvenanceStore::defaultPath();
    if (path.isEmpty())
        return;
    ProvenanceStore store(path, DatabaseKey::of(connection));
    store.restore(partnerId, earlier);
}

void recordStoredAll(db::Connection &connection, Source source,
                     const QList<StoredPosition> &positions)
{
    const QString path = ProvenanceStore::defaultPath();
    if (path.isEmpty() || positions.isEmpty())
        return;
    try {
        QHash<QString, QString> addresses;
        // One pass of the partner list the check reads, instead of one address query per position.
        // A position whose trimmed id is not in that list gets no row, so its origin stays
        // Unknown.
        for (const Partner &p : readPartners(connection))
            addresses.insert(p.id, p.address());
        QList<ProvenanceStore::Row> rows;
        rows.reserve(positions.size());
        for (const StoredPosition &p : positions) {
            const auto it = addresses.constFind(p.partnerId.trimmed());
            if (it != addresses.constEnd())
                rows.append({p.partnerId, source, *it, p.latitude, p.longitude});
        }
        ProvenanceStore store(path, DatabaseKey::of(connection));
        // The result is ignored: a failed transaction leaves every position of this call without a
        // record.
        store.recordAll(rows);
    } catch (...) {
        // The positions are stored; only their origin stays unknown.
    }
}

} // namespace review
