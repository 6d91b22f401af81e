/*
 * Runs one statement and hands out its rows one at a time, along a path open() chooses. On a
 * SQLite connection with Path::Fastest, in builds with ZORVIK_SQLITE_NATIVE, the SQL is prepared,
 * bound and stepped straight on the sqlite3 handle that Qt's driver holds. Otherwise the shared
 * execute() runs a forward-only QSqlQuery, and for SQL Server results that readsWhole() accepts,
 * next() copies every column of each row into m_row through the ODBC driver manager. open() must
 * come before next(), and value() and utf8() read only the row that the last successful next()
 * moved to.
 */
#include "db/RowStream.h"

#include "db/OdbcApi.h"

#include "db/BusyCursor.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/StatementRun.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUtf8StringView>
#include <memory>
#if ZORVIK_SQLITE_NATIVE
#include <sqlite3.h>
#endif

namespace db
{

using detail::columnsByName;
using detail::execute;
using detail::fieldNamesOf;
using detail::statementError;

#if ZORVIK_SQLITE_NATIVE
// The embedded engine's statement, read through the engine's own interface:
// its texts come as UTF-8 straight from the row, where Qt's driver has the
// engine convert each to UTF-16 and copies it twice more. The handle is the
// one Qt's driver opened (the same engine library: Debian's driver links the
// system's); NULL reads as a null text as there.
struct RowStream::Native {
    // The prepared statement is owned here and finalized by the destructor; the connection handle
    // is borrowed from Qt's driver and never closed here.
    sqlite3_stmt *statement = nullptr;
    sqlite3 *handle = nullptr;
    // open() takes the first step itself, so the statement runs under the busy cursor there. The
    // first next() then uses the stored result instead of stepping again.
    bool firstStepped = false; // the first step, taken by open(), not yet read
    int firstStep = SQLITE_DONE;

    ~Native() { sqlite3_finalize(statement); }

    // A handle is accepted only when the driver reports the type name "sqlite3*". Any other
    // driver, or no driver, gives null, and open() falls back to Qt SQL.
    static sqlite3 *handleOf(const QSqlDatabase &db)
    {
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
            return nullptr;
        return *static_cast<sqlite3 *const *>(h.constData());
    }

    // The message is the connection's last error; the details give the extended error code and
    // then the SQL.
    DatabaseError error(const QString &sql) const
    {
        return DatabaseError(
            QString::fromUtf8(sqlite3_errmsg(handle)),
            QStringLiteral("(%1)\n\n%2").arg(sqlite3_extended_errcode(handle)).arg(sql));
    }

    // False when a value could not be bound.
    bool bind(const QVariantList &values)
    {
        // Placeholders are numbered from 1, so values[i] binds to i + 1.
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            int rc;
            // A null variant of any type binds SQL NULL. Bool and signed integer types bind as
            // 64-bit integers and floats as doubles. Every other type, unsigned 64-bit values
            // among them, binds as its UTF-8 text.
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
                // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because the
                // local array is destroyed when the case ends.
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
            // Stops at the first failing value; open() then throws the connection's error.
            if (rc != SQLITE_OK)
                return false;
        }
        return true;
    }

    // Numbers are formatted by Qt, doubles in their shortest round-trip form, so a stored 50.06826
    // reads back as "50.06826". Text and blobs come through the last branch.
    QString value(int column, qsizetype maxBytes = -1) const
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
            // Called after sqlite3_column_text, so the count is of the UTF-8 form. A cut at
            // maxBytes in the middle of a multi-byte character leaves a replacement character when
            // the bytes are converted.
            qsizetype bytes = sqlite3_column_bytes(statement, column);
            if (maxBytes >= 0 && bytes > maxBytes)
                bytes = maxBytes;
            return QString::fromUtf8(text, bytes);
        }
        }
    }

    QByteArray utf8(int column) const
    {
        // Numbers and NULL go through value(), so they read exactly as their text form would.
        if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
            return value(column).toUtf8();
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const qsizetype bytes = sqlite3_column_bytes(statement, column);
        // Bytes that are not UTF-8 become what a text read from them would.
        if (!QUtf8StringView(text, bytes).isValidUtf8())
            return QString::fromUtf8(text, bytes).toUtf8();
        return QByteArray(text, bytes);
    }
};

#else
// Not built: never made, only named.
struct RowStream::Native {
};
#endif

// The connection is only borrowed and must outlive the stream.
RowStream::RowStream(Connection *connection, Path path) : m_connection(connection), m_path(path) {}

bool RowStream::nativeBuilt()
{
    return ZORVIK_SQLITE_NATIVE != 0;
}

RowStream::~RowStream() = default;

void RowStream::open(const Statement &statement)
{
    // Any earlier result is dropped first, so one stream can be opened again for another
    // statement.
    m_index.clear();
    m_query.reset();
    m_native.reset();
    m_connection->open();
    QSqlDatabase db = m_connection->database();
    // The text for the connection's dialect is kept for the error messages of later reads.
    m_sql = statement.text(m_connection->dialect());
#if ZORVIK_SQLITE_NATIVE
    // Reached only for Path::Fastest on SQLite, and only when handleOf finds a handle; every other
    // case falls through to Qt SQL below.
    if (m_path == Path::Fastest && m_connection->dialect() == Dialect::Sqlite) {
        if (sqlite3 *handle = Native::handleOf(db)) {
            auto native = std::make_unique<Native>();
            native->handle = handle;
            const QByteArray sql = m_sql.toUtf8();
            if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &native->statement,
                                   nullptr) != SQLITE_OK ||
                !native->bind(statement.values))
                throw native->error(m_sql);
            // A null statement, from text with nothing to run, or a statement without columns,
            // such as an insert, is refused.
            if (!native->statement || sqlite3_column_count(native->statement) == 0)
                throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), m_sql);
            QStringList names;
            for (int c = 0; c < sqlite3_column_count(native->statement); ++c)
                names << QString::fromUtf8(sqlite3_column_name(native->statement, c));
            // Names are lower-cased, and of equal names the first column wins.
            m_index = columnsByName(names);
            {
                // The statement runs (and a sorted result is made) here, as
                // it does in the driver's exec().
                BusyCursor busy;
                native->firstStep = sqlite3_step(native->statement);
            }
            // Any step result other than a row or the end throws here, so a failing query is
            // reported by open(), as it is on the Qt SQL path.
            if (native->firstStep != SQLITE_ROW && native->firstStep != SQLITE_DONE)
                throw native->error(m_sql);
            native->firstStepped = true;
            // The stream keeps the statement only after everything succeeded; on a throw, the
            // local pointer finalizes it.
            m_native = std::move(native);
            return;
        }
    }
#endif
    std::unique_ptr<QSqlQuery> query = execute(*m_connection, db, statement, m_sql);
    // Only statements that return rows are accepted.
    if (!query->isSelect())
        throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), m_sql);
    m_index = columnsByName(fieldNamesOf(*query));
    m_columns = query->record().count();
    // Qt's ODBC driver reads a long text (NVARCHAR(MAX)) through FreeTDS as
    // empty: the values are read here through the driver manager instead.
    m_readWhole = m_connection->dialect() == Dialect::TSql && detail::readsWhole(*query);
    m_query = std::move(query);
}

int RowStream::fieldIndex(const QString &name) const
{
    const auto it = m_index.constFind(name.toLower());
    if (it == m_index.constEnd())
        throw DatabaseError(QStringLiteral("Nie znaleziono pola '%1'").arg(name));
    return it.value();
}

// On the Qt SQL path, the end of the rows and a failure are told apart by the query's last error,
// and the query is released either way.
bool RowStream::next()
{
#if ZORVIK_SQLITE_NATIVE
    if (m_native) {
        // std::exchange reads and clears the flag together, so only the first call uses the step
        // open() took.
        const int rc = std::exchange(m_native->firstStepped, false)
                           ? m_native->firstStep
                           : sqlite3_step(m_native->statement);
        if (rc == SQLITE_ROW)
            return true;
        // At the end, or on an error, the statement is finalized as soon as ended goes out of
        // scope. Later calls then reach the Qt SQL branch with no query and return false.
        std::unique_ptr<Native> ended = std::move(m_native);
        if (rc != SQLITE_DONE)
            throw ended->error(m_sql);
        return false;
    }
#endif
    if (!m_query)
        return false;
    if (m_query->next()) {
        // Every column is read in order from 0, right after the move, as SQLGetData requires, and
        // kept for value().
        if (m_readWhole) {
            const QVariant handle = m_query->result()->handle();
            m_row.resize(m_columns);
            for (int c = 0; c < m_columns; ++c) {
                bool isNull = false;
                m_row[c] = odbc::readText(handle, c, &isNull);
                // NULL is stored as a null text, as value() returns for NULL on the other paths.
                if (isNull)
                    m_row[c] = QString();
            }
        }
        return true;
    }
    const QSqlError error = m_query->lastError();
    m_query.reset();
    if (error.isValid())
        throw statementError(error, m_sql);
    return false;
}

QString RowStream::value(int column) const
{
#if ZORVIK_SQLITE_NATIVE
    if (m_native)
        return m_native->value(column);
#endif
    // On the read-whole path, a column outside the row gives a null text.
    if (m_readWhole)
        return column >= 0 && column < m_row.size() ? m_row.at(column) : QString();
    // Needs an open query with a current row.
    const QVariant value = m_query->value(column);
    return value.isNull() ? QString() : value.toString();
}

} // namespace db

namespace db
{

// Off the native path, the value is read as a text and then converted.
QByteArray RowStream::utf8(int column) const
{
#if ZORVIK_SQLITE_NATIVE
    if (m_native)
        return m_native->utf8(column);
#endif
    return value(column).toUtf8();
}

// Off the native path, the full text is read and then cut to maxBytes characters rather than
// bytes. For example, maxBytes 3 on "Łódź" keeps "Łód" here.
QString RowStream::value(int column, qsizetype maxBytes) const
{
#if ZORVIK_SQLITE_NATIVE
    if (m_native)
        return m_native->value(column, maxBytes);
#endif
    return value(column).left(maxBytes);
}

} // namespace db
