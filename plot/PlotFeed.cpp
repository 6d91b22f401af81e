#include "plot/PlotFeed.h"

#include "db/Connection.h"
#include "db/Dataset.h"
#include "map/ScriptText.h"

#include <QCoreApplication>
#include <QMutexLocker>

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

PlotItem makeItem(const PlotRow &row, const KnownPositions &known)
{
    PlotItem item;
    item.row = row;
    if (row.latitude.isEmpty())
        return item;
    item.stored = true;
    item.placed = isStoredPosition(row.latitude, row.longitude);
    item.currentLine = logLine(LogEvent::Current, 0, row);
    if (item.placed) {
        const AddressForm form = knownForm(row, known);
        webmap::StoredMarker &m = item.marker;
        m = {row.latitude,
             row.longitude,
             row.icon,
             description(row) + approximateNote(form),
             form != AddressForm::Full,
             {}};
        // The page's text of the marker is built here too, off the thread
        // that sends it.
        m.literal =
            webmap::storedMarkerLiteral(m.n, m.e, m.markerCode, m.description, m.approximate);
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
    m_thread.reset(QThread::create([this, params, driver, encryption, loginTimeout] {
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
            QMetaObject::invokeMethod(
                &m_waker, [] {}, Qt::QueuedConnection);
            return;
        }
        try {
            db::RowStream q(&twin);
            q.open(m_statement);
            readAll(q, true);
        } catch (...) {
            fail(std::current_exception());
        }
    }));
    m_thread->start();
}

PlotFeed::~PlotFeed()
{
    m_stop = true;
    {
        QMutexLocker lock(&m_mutex);
        m_changed.wakeAll();
    }
    m_thread->wait();
}

void PlotFeed::setKnownPositions(const KnownPositions &known)
{
    QMutexLocker lock(&m_mutex);
    m_known = known;
    m_knownSet = true;
    m_changed.wakeAll();
}

void PlotFeed::readAll(db::RowStream &q, bool waitForKnown)
{
    const PlotColumns columns(q);
    KnownPositions known;
    bool haveKnown = !waitForKnown;
    if (haveKnown) {
        QMutexLocker lock(&m_mutex);
        known = m_known;
    }
    std::deque<PlotItem> chunk;
    while (q.next()) {
        if (m_stop)
            return;
        if (!haveKnown && !columns.read(q).latitude.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            while (!m_knownSet && !m_stop)
                m_changed.wait(&m_mutex);
            known = m_known;
            haveKnown = true;
        }
        PlotItem item = makeItem(columns.read(q), known);
        chunk.push_back(std::move(item));
        if (chunk.size() >= chunkSize)
            push(chunk);
    }
    push(chunk);
    QMutexLocker lock(&m_mutex);
    m_ended = true;
    m_changed.wakeAll();
    QMetaObject::invokeMethod(
        &m_waker, [] {}, Qt::QueuedConnection);
}

void PlotFeed::push(std::deque<PlotItem> &chunk)
{
    if (chunk.empty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        const bool wasEmpty = m_items.empty();
        m_rows += int(chunk.size());
        for (PlotItem &item : chunk)
            m_items.push_back(std::move(item));
        m_changed.wakeAll();
        // One wake-up is enough until the items are taken.
        if (wasEmpty)
            QMetaObject::invokeMethod(
                &m_waker, [] {}, Qt::QueuedConnection);
    }
    chunk.clear();
}

void PlotFeed::fail(std::exception_ptr error)
{
    QMutexLocker lock(&m_mutex);
    m_error = error;
    m_ended = true;
    m_changed.wakeAll();
    QMetaObject::invokeMethod(
        &m_waker, [] {}, Qt::QueuedConnection);
}

void PlotFeed::readHere()
{
    {
        QMutexLocker lock(&m_mutex);
        m_connectFailed = false;
    }
    try {
        db::RowStream q(&m_connection);
        q.open(m_statement);
        readAll(q, false);
    } catch (...) {
        fail(std::current_exception());
    }
}

bool PlotFeed::take(std::deque<PlotItem> &into)
{
    QMutexLocker lock(&m_mutex);
    if (m_connectFailed) {
        lock.unlock();
        readHere();
        lock.relock();
    }
    if (m_items.empty()) {
        if (m_error) {
            const std::exception_ptr error = std::exchange(m_error, nullptr);
            std::rethrow_exception(error);
        }
        return false;
    }
    if (into.empty()) {
        into.swap(m_items);
    } else {
        for (PlotItem &item : m_items)
            into.push_back(std::move(item));
        m_items.clear();
    }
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
    return m_rows;
}

bool PlotFeed::waitUntilReady(int ms)
{
    QMutexLocker lock(&m_mutex);
    if (!(m_ended || m_connectFailed || !m_items.empty()))
        m_changed.wait(&m_mutex, QDeadlineTimer(ms));
    return m_ended || m_connectFailed || !m_items.empty();
}

} // namespace plot
