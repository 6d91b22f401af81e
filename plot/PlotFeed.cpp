#include "plot/PlotFeed.h"

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/RowStream.h"
#include "map/MapTools.h"
#include "map/ScriptText.h"
#include "review/ReviewCheck.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <charconv>

namespace plot
{

namespace
{

// Items handed over at a time: small enough that the walk starts soon,
// large enough that the lock is rarely taken.
constexpr size_t chunkSize = 256;

// The columns of the plot query, looked up once per run.
struct PlotColumns {
    int id, code, acronym, postal, street, city, icon, latitude, longitude;
    explicit PlotColumns(const db::RowStream &q)
        : id(q.fieldIndex(QStringLiteral("ID"))), code(q.fieldIndex(QStringLiteral("knT_kod"))),
          acronym(q.fieldIndex(QStringLiteral("knT_akronim"))),
          postal(q.fieldIndex(QStringLiteral("KnT_KodP"))),
          street(q.fieldIndex(QStringLiteral("KnT_Ulica"))),
          city(q.fieldIndex(QStringLiteral("KnT_Miasto"))),
          icon(q.fieldIndex(QStringLiteral("ikona"))),
          latitude(q.fieldIndex(QStringLiteral("KVX_N"))),
          longitude(q.fieldIndex(QStringLiteral("KVX_E")))
    {
    }
    PlotRow read(const db::RowStream &q) const
    {
        return {q.value(id),   q.value(code), q.value(acronym),  q.value(postal),   q.value(street),
                q.value(city), q.value(icon), q.value(latitude), q.value(longitude)};
    }
};

} // namespace

AddressForm knownForm(const PlotRow &row, const KnownPositions &known)
{
    if (known.isEmpty() || known.contains(addressSent(row, AddressForm::Full)))
        return AddressForm::Full;
    for (const AddressForm form : {AddressForm::City, AddressForm::Postal}) {
        const auto it = known.constFind(addressSent(row, form));
        if (it != known.constEnd() && it->first == row.latitude && it->second == row.longitude)
            return form;
    }
    return AddressForm::Full;
}

double coordinateValue(const QString &text)
{
    // A plain number (what nearly every stored position is) is read without
    // Qt's conversion, which costs more than the rest of an item's making;
    // anything else takes Qt's way, which the two give the same value for.
    const QStringView trimmed = QStringView(text).trimmed();
    char digits[32];
    if (trimmed.size() > 0 && trimmed.size() < qsizetype(sizeof digits)) {
        bool plain = true;
        for (qsizetype i = 0; i < trimmed.size() && plain; ++i) {
            const char16_t c = trimmed[i].unicode();
            plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == u'-';
            digits[i] = c == u',' ? '.' : char(c);
        }
        double value = 0;
        const char *end = digits + trimmed.size();
        if (plain) {
            const auto [ptr, ec] = std::from_chars(digits, end, value);
            if (ec == std::errc() && ptr == end)
                return value;
        }
    }
    if (!text.contains(u','))
        return trimmed.toDouble();
    return QString(text).replace(u',', u'.').trimmed().toDouble();
}

QString partnerName(const PlotRow &row)
{
    const qsizetype prefix = row.code.size() + 3;
    if (row.acronym.size() >= prefix && row.acronym.startsWith(u'(') &&
        QStringView(row.acronym).mid(1, row.code.size()) == row.code &&
        QStringView(row.acronym).mid(row.code.size() + 1, 2) == u") ")
        return row.acronym.mid(prefix);
    return row.acronym;
}

PlotItem makeItem(const PlotRow &row, const KnownPositions &known, const PositionOrigins *origins,
                  bool pinFields)
{
    PlotItem item;
    if (row.latitude.isEmpty()) {
        item.row = row;
        return item;
    }
    const bool placed = isStoredPosition(row.latitude, row.longitude);
    review::Provenance origin;
    if (origins) {
        // Most partners have no recorded origin: nothing is copied for them.
        const auto found = origins->recorded.constFind(row.id);
        if (found != origins->recorded.constEnd())
            origin = review::effective(found.value(), row.latitude, row.longitude);
        // Found for an address the partner no longer has: asked afresh (the
        // stored position stays until a new one is found).
        if (placed && origins->regeocodeChanged &&
            review::needsRegeocoding(origin,
                                     review::addressText(row.postal, row.street, row.city))) {
            item.row = row;
            return item;
        }
    }
    item.stored = true;
    item.placed = placed;
    item.currentLine = logLine(LogEvent::Current, 0, row);
    if (!item.placed) {
        item.row = row;
    } else {
        AddressForm form = knownForm(row, known);
        // The recorded origin knows the form even when the cache has forgotten it.
        if (origin.source == review::Source::GeocodedCity)
            form = AddressForm::City;
        else if (origin.source == review::Source::GeocodedPostal)
            form = AddressForm::Postal;
        webmap::StoredMarker &m = item.marker;
        m = {
            row.latitude, row.longitude, row.icon, description(row), form != AddressForm::Full, {}};
        if (origins)
            m.description += QStringLiteral("<BR>") + review::positionLine(origin);
        if (m.approximate)
            m.description += approximateNote(form);
        // The page's text of the marker is built here too, off the thread
        // that sends it.
        m.text = webmap::storedMarkerText(m.n, m.e, m.markerCode, m.description);
        // The pin's fields cost a tenth of the item's making: only for a run
        // that keeps its pins.
        if (!pinFields)
            return item;
        item.kind = webmap::markerCodeOf(row.icon);
        item.lat = coordinateValue(row.latitude);
        item.lng = coordinateValue(row.longitude);
        if (item.kind < 3) {
            item.code = row.code;
            item.name = partnerName(row);
            item.id = row.id;
        }
    }
    return item;
}

PlotFeed::PlotFeed(db::Connection &connection, const db::Statement &statement)
    : m_connection(connection), m_statement(statement)
{
    // The reading connection is a twin of the program's: the same server,
    // login and encryption, opened on the reading thread.
    const QStringList params = connection.params();
    const QString driver = connection.odbcDriver();
    const db::Encryption encryption = connection.encryption();
    const int loginTimeout = connection.loginTimeout();
    m_reader.reset(QThread::create([this, params, driver, encryption, loginTimeout] {
        db::Connection twin;
        twin.setParams(params);
        twin.setOdbcDriver(driver);
        twin.setEncryption(encryption);
        twin.setLoginTimeout(loginTimeout);
        try {
            twin.open();
        } catch (...) {
            QMutexLocker lock(&m_mutex);
            m_connectFailed = true;
            m_changed.wakeAll();
            wakeCaller();
            return;
        }
        std::exception_ptr error;
        try {
            db::RowStream q(&twin);
            q.open(m_statement);
            const PlotColumns columns(q);
            std::vector<PlotRow> chunk;
            chunk.reserve(chunkSize);
            while (q.next() && !m_stop) {
                chunk.push_back(columns.read(q));
                if (chunk.size() >= chunkSize)
                    pushRows(chunk);
            }
            pushRows(chunk);
        } catch (...) {
            error = std::current_exception();
        }
        QMutexLocker lock(&m_mutex);
        m_error = error;
        m_rowsEnded = true;
        m_changed.wakeAll();
    }));
    // The items are built on a thread of their own, from the rows read so
    // far, while the next rows are read.
    m_builder.reset(QThread::create([this] {
        KnownPositions known;
        std::shared_ptr<const PositionOrigins> origins;
        bool pinFields = true;
        bool haveKnown = false;
        while (true) {
            std::vector<PlotRow> rows;
            {
                QMutexLocker lock(&m_mutex);
                while (m_rows.empty() && !m_rowsEnded && !m_connectFailed && !m_stop)
                    m_changed.wait(&m_mutex);
                if (m_stop || m_connectFailed)
                    return;
                if (m_rows.empty()) {
                    m_ended = true;
                    m_changed.wakeAll();
                    wakeCaller();
                    return;
                }
                rows = std::move(m_rows.front());
                m_rows.pop_front();
                while (!m_knownSet && !m_stop)
                    m_changed.wait(&m_mutex);
                if (!haveKnown) {
                    known = m_known;
                    origins = m_origins;
                    pinFields = m_pinFields;
                    haveKnown = true;
                }
            }
            std::vector<PlotItem> chunk;
            chunk.reserve(rows.size());
            for (const PlotRow &row : rows)
                chunk.push_back(makeItem(row, known, origins.get(), pinFields));
            pushItems(chunk);
        }
    }));
    m_reader->start();
    m_builder->start();
}

PlotFeed::~PlotFeed()
{
    m_stop = true;
    {
        QMutexLocker lock(&m_mutex);
        m_changed.wakeAll();
    }
    m_reader->wait();
    m_builder->wait();
}

void PlotFeed::setKnownPositions(const KnownPositions &known)
{
    QMutexLocker lock(&m_mutex);
    m_known = known;
    m_knownSet = true;
    m_changed.wakeAll();
}

void PlotFeed::setOrigins(const PositionOrigins &origins)
{
    QMutexLocker lock(&m_mutex);
    m_origins = std::make_shared<const PositionOrigins>(origins);
}

void PlotFeed::setPinFields(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_pinFields = on;
}

void PlotFeed::wakeCaller()
{
    QMetaObject::invokeMethod(
        &m_waker, [] {}, Qt::QueuedConnection);
}

void PlotFeed::pushRows(std::vector<PlotRow> &chunk)
{
    if (chunk.empty())
        return;
    QMutexLocker lock(&m_mutex);
    m_rows.push_back(std::exchange(chunk, {}));
    chunk.reserve(chunkSize);
    m_changed.wakeAll();
}

// Moves the items of `from` to the end of `to` (a swap when `to` is empty).
static void appendItems(std::vector<PlotItem> &to, std::vector<PlotItem> &from)
{
    if (to.empty()) {
        to.swap(from);
    } else {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    }
    from.clear();
}

void PlotFeed::pushItems(std::vector<PlotItem> &chunk)
{
    if (chunk.empty())
        return;
    QMutexLocker lock(&m_mutex);
    const bool wasEmpty = m_items.empty();
    m_count += int(chunk.size());
    appendItems(m_items, chunk);
    m_changed.wakeAll();
    // One wake-up is enough until the items are taken.
    if (wasEmpty)
        wakeCaller();
}

void PlotFeed::readHere()
{
    std::exception_ptr error;
    try {
        KnownPositions known;
        std::shared_ptr<const PositionOrigins> origins;
        bool pinFields = true;
        {
            QMutexLocker lock(&m_mutex);
            m_connectFailed = false;
            known = m_known;
            origins = m_origins;
            pinFields = m_pinFields;
        }
        db::RowStream q(&m_connection);
        q.open(m_statement);
        const PlotColumns columns(q);
        std::vector<PlotItem> chunk;
        while (q.next()) {
            chunk.push_back(makeItem(columns.read(q), known, origins.get(), pinFields));
            if (chunk.size() >= chunkSize)
                pushItems(chunk);
        }
        pushItems(chunk);
    } catch (...) {
        error = std::current_exception();
    }
    QMutexLocker lock(&m_mutex);
    m_error = error;
    m_ended = true;
    m_changed.wakeAll();
}

bool PlotFeed::take(std::vector<PlotItem> &into)
{
    QMutexLocker lock(&m_mutex);
    if (m_connectFailed) {
        lock.unlock();
        readHere();
        lock.relock();
    }
    if (m_items.empty()) {
        if (m_ended && m_error) {
            const std::exception_ptr error = std::exchange(m_error, nullptr);
            std::rethrow_exception(error);
        }
        return false;
    }
    appendItems(into, m_items);
    return true;
}

bool PlotFeed::atEnd()
{
    QMutexLocker lock(&m_mutex);
    return m_ended && m_items.empty() && !m_error && !m_connectFailed;
}

bool PlotFeed::ready()
{
    QMutexLocker lock(&m_mutex);
    return m_ended || m_connectFailed || !m_items.empty();
}

bool PlotFeed::hasItems()
{
    QMutexLocker lock(&m_mutex);
    return !m_items.empty() || m_connectFailed;
}

int PlotFeed::rowCount()
{
    QMutexLocker lock(&m_mutex);
    return m_count;
}

bool PlotFeed::waitUntilReady(int ms)
{
    const QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    // The condition is also signalled for rows read and for the known
    // forms: waited on again until the caller's own turn comes.
    while (!(m_ended || m_connectFailed || !m_items.empty()))
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    return m_ended || m_connectFailed || !m_items.empty();
}

} // namespace plot
