#include "db/Dataset.h"

#include "db/BusyCursor.h"
#include "db/DbError.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace db
{

namespace
{

using Row = QVector<QString>;

DatabaseError statementError(const QSqlError &error, const QString &sql)
{
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.text().trimmed();
    QString details = error.driverText();
    if (!error.nativeErrorCode().isEmpty())
        details += QStringLiteral(" (%1)").arg(error.nativeErrorCode());
    details += QStringLiteral("\n\n") + sql;
    return DatabaseError(message, details);
}

// Prepares, binds and runs one statement (its text `sql`) for forward
// reading. On failure the connection's link is checked and the statement's
// error thrown.
std::unique_ptr<QSqlQuery> execute(Connection &connection, const QSqlDatabase &db,
                                   const Statement &statement, const QString &sql)
{
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
    bool ok = query->prepare(sql);
    if (ok) {
        for (const QVariant &value : statement.values)
            query->addBindValue(value);
        BusyCursor busy;
        ok = query->exec();
    }
    if (!ok) {
        const DatabaseError error = statementError(query->lastError(), sql);
        query.reset();
        connection.checkLink();
        throw error;
    }
    return query;
}

QStringList fieldNamesOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    QStringList names;
    for (int c = 0; c < record.count(); ++c)
        names << record.fieldName(c);
    return names;
}

// Lower-case name -> column; the first of equal names wins.
QHash<QString, int> columnsByName(const QStringList &names)
{
    QHash<QString, int> index;
    for (int c = 0; c < names.size(); ++c)
        if (!index.contains(names.at(c).toLower()))
            index.insert(names.at(c).toLower(), c);
    return index;
}

// The field name of a "FIELD is null" filter; empty when the text has another form.
QString nullFilterField(const QString &filter)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*\"?([^\\s\"]+)\"?\\s+is\\s+null\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

struct Dataset::Private {
    Dataset *owner = nullptr;
    QPointer<Connection> connection;
    QObject context; // ties the connection's closed() to this dataset
    Batch batch;
    bool active = false;

    QStringList names;
    QHash<QString, int> index; // lower-case name -> column
    std::vector<Row> rows;     // the rows read so far

    // The last statement's result while some of its rows are unread.
    std::unique_ptr<QSqlQuery> result;
    QString resultSql;
    // An error met while reading rows; thrown whenever rows past it are needed.
    std::optional<DatabaseError> readError;

    bool filtering = false; // the "is null" filter applies
    int filterColumn = -1;
    bool viewReady = false;
    QVector<int> view; // rows that pass the filter

    int pos = -1; // index among the visible rows
    bool eof = true;
    bool bof = true;
    // The first row becomes current when something first asks (after opening
    // or filtering), so that opening reads no row.
    bool atStart = false;
    int rowsAffected = -1;

    QString filter;
    bool filtered = false;

    void dropResult()
    {
        if (!result)
            return;
        result->finish();
        result.reset();
        if (connection)
            connection->removePending(owner);
    }

    // Reads one more row of the result; false at its end.
    bool readRow()
    {
        if (!result) {
            if (readError)
                throw *readError;
            return false;
        }
        QSqlQuery &query = *result;
        if (query.next()) {
            const int columns = int(names.size());
            Row values(columns);
            for (int c = 0; c < columns; ++c) {
                const QVariant value = query.value(c);
                if (!value.isNull())
                    values[c] = value.toString();
            }
            rows.push_back(std::move(values));
            return true;
        }
        const QSqlError error = query.lastError();
        dropResult();
        if (error.isValid()) {
            readError = statementError(error, resultSql);
            throw *readError;
        }
        return false;
    }

    void readAll()
    {
        if (!result) {
            if (readError)
                throw *readError;
            return;
        }
        BusyCursor busy;
        while (readRow()) {
        }
    }

    // Whether row i of the result exists, reading as far as needed. One row
    // more is read when there is one, so that a result is finished as soon as
    // its last row is read: a pending SQLite statement holds a read lock on
    // the file, which keeps other programs from writing to it.
    bool haveRow(int i)
    {
        while (int(rows.size()) <= i && readRow()) {
        }
        if (i >= int(rows.size()))
            return false;
        if (result && int(rows.size()) == i + 1) {
            try {
                readRow();
            } catch (const DatabaseError &) {
                // Kept in readError: thrown when that row is needed.
            }
        }
        return true;
    }

    void buildView()
    {
        if (viewReady)
            return;
        readAll();
        view.clear();
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[size_t(i)][filterColumn].isNull())
                view.append(i);
        }
        viewReady = true;
    }

    bool hasVisible(int i)
    {
        if (!active || i < 0)
            return false;
        if (!filtering)
            return haveRow(i);
        buildView();
        return i < int(view.size());
    }

    int visibleCount()
    {
        if (!active)
            return 0;
        if (filtering) {
            buildView();
            return int(view.size());
        }
        readAll();
        return int(rows.size());
    }

    const Row &row(int i) const { return filtering ? rows[size_t(view[i])] : rows[size_t(i)]; }

    void toFirst()
    {
        const bool any = hasVisible(0);
        pos = any ? 0 : -1;
        bof = true;
        eof = !any;
        atStart = false;
    }

    void settle()
    {
        if (atStart)
            toFirst();
    }

    // Checks the filter against the fields; the rows are filtered when read.
    void applyFilter()
    {
        filtering = false;
        filterColumn = -1;
        viewReady = false;
        view.clear();
        if (filtered && !filter.trimmed().isEmpty()) {
            const QString field = nullFilterField(filter);
            if (field.isEmpty())
                throw DatabaseError(QStringLiteral("Nieobsługiwany filtr: %1").arg(filter));
            const auto it = index.constFind(field.toLower());
            if (it == index.constEnd())
                throw DatabaseError(QStringLiteral("Nie znaleziono pola '%1'").arg(field));
            filterColumn = it.value();
            filtering = true;
        }
        atStart = true;
    }

    // Runs the batch; with keepRows the result of the last statement stays
    // pending for reading.
    void run(bool keepRows)
    {
        connection->open();
        // Taking the handle completes other datasets' pending results where
        // the engine needs that.
        QSqlDatabase db = connection->database();
        const Dialect dialect = connection->dialect();
        if (batch.isEmpty())
            throw DatabaseError(QStringLiteral("Polecenie SQL jest puste"));
        for (int s = 0; s < batch.size(); ++s) {
            const Statement &statement = batch.at(s);
            const bool last = s == batch.size() - 1;
            const QString sql = statement.text(dialect);
            std::unique_ptr<QSqlQuery> query = execute(*connection, db, statement, sql);
            rowsAffected = query->numRowsAffected();
            if (!last || !keepRows)
                continue;
            if (!query->isSelect())
                throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), sql);
            names = fieldNamesOf(*query);
            index = columnsByName(names);
            result = std::move(query);
            resultSql = sql;
            connection->addPending(owner);
        }
    }

    void clear()
    {
        dropResult();
        readError.reset();
        active = false;
        names.clear();
        index.clear();
        rows.clear();
        rows.shrink_to_fit();
        filtering = false;
        filterColumn = -1;
        viewReady = false;
        view.clear();
        pos = -1;
        eof = bof = true;
        atStart = false;
    }
};

Dataset::Dataset(Connection *connection) : d(new Private)
{
    d->owner = this;
    d->connection = connection;
    if (connection)
        QObject::connect(connection, &Connection::closed, &d->context, [this] { close(); });
}

Dataset::~Dataset()
{
    d->clear();
    delete d;
}

Connection *Dataset::connection() const
{
    return d->connection;
}

void Dataset::completePending()
{
    try {
        d->readAll();
    } catch (const DatabaseError &) {
        // Kept in readError: thrown to this dataset's reader, not to the
        // statement that is about to run.
    }
}

void Dataset::setSql(const Batch &batch)
{
    close();
    d->batch = batch;
}

const Batch &Dataset::sql() const
{
    return d->batch;
}

QStringList Dataset::sqlLines() const
{
    const Dialect dialect = d->connection ? d->connection->dialect() : Dialect::TSql;
    QStringList lines;
    for (const Statement &statement : d->batch)
        lines += statement.lines(dialect);
    return lines;
}

void Dataset::open()
{
    if (d->active)
        return;
    d->clear();
    try {
        d->run(true);
        d->active = true;
        d->applyFilter();
    } catch (...) {
        d->clear();
        throw;
    }
}

void Dataset::close()
{
    d->clear();
}

bool Dataset::active() const
{
    return d->active;
}

void Dataset::execSql()
{
    close();
    d->run(false);
}

void Dataset::refresh()
{
    close();
    open();
}

int Dataset::rowsAffected() const
{
    return d->rowsAffected;
}

void Dataset::first()
{
    d->toFirst();
}

void Dataset::next()
{
    d->settle();
    if (d->pos < 0) {
        d->eof = true;
        return;
    }
    if (d->hasVisible(d->pos + 1)) {
        ++d->pos;
        d->bof = false;
        d->eof = false;
    } else {
        d->eof = true;
    }
}

void Dataset::last()
{
    const int count = d->visibleCount();
    d->pos = count - 1;
    d->eof = true;
    d->bof = count == 0;
    d->atStart = false;
}

bool Dataset::eof() const
{
    d->settle();
    return d->eof;
}

bool Dataset::bof() const
{
    d->settle();
    return d->bof;
}

int Dataset::recordCount() const
{
    return d->visibleCount();
}

int Dataset::recNo() const
{
    d->settle();
    return d->pos;
}

bool Dataset::fetchMore(int count)
{
    for (int i = 0; i < count; ++i) {
        if (!d->readRow())
            return false;
    }
    return d->result != nullptr;
}

void Dataset::moveTo(int recNo)
{
    d->settle();
    if (d->pos < 0)
        return; // no rows
    if (recNo <= 0)
        d->pos = 0;
    else if (d->hasVisible(recNo))
        d->pos = recNo;
    else
        d->pos = d->visibleCount() - 1;
    d->bof = d->pos == 0;
    d->eof = false;
}

QStringList Dataset::fieldNames() const
{
    return d->names;
}

bool Dataset::hasField(const QString &name) const
{
    return d->index.contains(name.toLower());
}

QString Dataset::fieldByName(const QString &name) const
{
    return fieldAt(fieldIndex(name));
}

int Dataset::fieldIndex(const QString &name) const
{
    if (!d->active)
        throw DatabaseError(QStringLiteral("Zbiór danych nie jest otwarty (pole '%1')").arg(name));
    const auto it = d->index.constFind(name.toLower());
    if (it == d->index.constEnd())
        throw DatabaseError(QStringLiteral("Nie znaleziono pola '%1'").arg(name));
    return it.value();
}

QString Dataset::fieldAt(int column) const
{
    d->settle();
    if (d->pos < 0 || column < 0 || column >= d->names.size())
        return QString();
    return d->row(d->pos)[column];
}

void Dataset::setFilter(const QString &filter)
{
    d->filter = filter;
    if (d->active)
        d->applyFilter();
}

QString Dataset::filter() const
{
    return d->filter;
}

void Dataset::setFiltered(bool on)
{
    d->filtered = on;
    if (d->active)
        d->applyFilter();
}

bool Dataset::filtered() const
{
    return d->filtered;
}

// The embedded engine's statement, read through the engine's own interface:
// its texts come as UTF-8 straight from the row, where Qt's driver has the
// engine convert each to UTF-16 and copies it twice more. The handle is the
// one Qt's driver opened (the same engine library: Debian's driver links the
// system's); NULL reads as a null text as there.
struct RowStream::Native {
    sqlite3_stmt *statement = nullptr;
    sqlite3 *handle = nullptr;
    bool firstStepped = false; // the first step, taken by open(), not yet read
    int firstStep = SQLITE_DONE;

    ~Native() { sqlite3_finalize(statement); }

    static sqlite3 *handleOf(const QSqlDatabase &db)
    {
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
            return nullptr;
        return *static_cast<sqlite3 *const *>(h.constData());
    }

    DatabaseError error(const QString &sql) const
    {
        return DatabaseError(
            QString::fromUtf8(sqlite3_errmsg(handle)),
            QStringLiteral("(%1)\n\n%2").arg(sqlite3_extended_errcode(handle)).arg(sql));
    }

    // False when a value could not be bound.
    bool bind(const QVariantList &values)
    {
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            int rc;
            switch (v.isNull() ? QMetaType::UnknownType : v.metaType().id()) {
            case QMetaType::UnknownType:
                rc = sqlite3_bind_null(statement, i + 1);
                break;
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
                rc = sqlite3_bind_int64(statement, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(statement, i + 1, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob64(statement, i + 1, bytes.constData(),
                                         sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc =
                    sqlite3_bind_text64(statement, i + 1, text.constData(),
                                        sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            }
            if (rc != SQLITE_OK)
                return false;
        }
        return true;
    }

    QString value(int column) const
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_INTEGER:
            return QString::number(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return QString::number(sqlite3_column_double(statement, column), 'g',
                                   QLocale::FloatingPointShortest);
        default: {
            const auto *text =
                reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
        }
        }
    }
};

RowStream::RowStream(Connection *connection) : m_connection(connection) {}

RowStream::~RowStream() = default;

void RowStream::open(const Statement &statement)
{
    m_index.clear();
    m_query.reset();
    m_native.reset();
    m_connection->open();
    QSqlDatabase db = m_connection->database();
    m_sql = statement.text(m_connection->dialect());
    if (m_connection->dialect() == Dialect::Sqlite) {
        if (sqlite3 *handle = Native::handleOf(db)) {
            auto native = std::make_unique<Native>();
            native->handle = handle;
            const QByteArray sql = m_sql.toUtf8();
            if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &native->statement,
                                   nullptr) != SQLITE_OK ||
                !native->bind(statement.values))
                throw native->error(m_sql);
            if (!native->statement || sqlite3_column_count(native->statement) == 0)
                throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), m_sql);
            QStringList names;
            for (int c = 0; c < sqlite3_column_count(native->statement); ++c)
                names << QString::fromUtf8(sqlite3_column_name(native->statement, c));
            m_index = columnsByName(names);
            {
                // The statement runs (and a sorted result is made) here, as
                // it does in the driver's exec().
                BusyCursor busy;
                native->firstStep = sqlite3_step(native->statement);
            }
            if (native->firstStep != SQLITE_ROW && native->firstStep != SQLITE_DONE)
                throw native->error(m_sql);
            native->firstStepped = true;
            m_native = std::move(native);
            return;
        }
    }
    std::unique_ptr<QSqlQuery> query = execute(*m_connection, db, statement, m_sql);
    if (!query->isSelect())
        throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), m_sql);
    m_index = columnsByName(fieldNamesOf(*query));
    m_query = std::move(query);
}

int RowStream::fieldIndex(const QString &name) const
{
    const auto it = m_index.constFind(name.toLower());
    if (it == m_index.constEnd())
        throw DatabaseError(QStringLiteral("Nie znaleziono pola '%1'").arg(name));
    return it.value();
}

bool RowStream::next()
{
    if (m_native) {
        const int rc = std::exchange(m_native->firstStepped, false)
                           ? m_native->firstStep
                           : sqlite3_step(m_native->statement);
        if (rc == SQLITE_ROW)
            return true;
        std::unique_ptr<Native> ended = std::move(m_native);
        if (rc != SQLITE_DONE)
            throw ended->error(m_sql);
        return false;
    }
    if (!m_query)
        return false;
    if (m_query->next())
        return true;
    const QSqlError error = m_query->lastError();
    m_query.reset();
    if (error.isValid())
        throw statementError(error, m_sql);
    return false;
}

QString RowStream::value(int column) const
{
    if (m_native)
        return m_native->value(column);
    const QVariant value = m_query->value(column);
    return value.isNull() ? QString() : value.toString();
}

} // namespace db
