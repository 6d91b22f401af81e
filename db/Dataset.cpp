#include "db/Dataset.h"

#include "db/BusyCursor.h"
#include "db/DbError.h"
#include "db/OdbcApi.h"
#include "db/StatementRun.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <memory>
#include <optional>
#include <vector>

namespace db
{

using detail::columnsByName;
using detail::execute;
using detail::fieldNamesOf;
using detail::readsWhole;
using detail::statementError;

namespace
{

using Row = QVector<QString>;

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

    // The result's values are read through the driver manager (long texts
    // whole), not through Qt's ODBC driver.
    bool readWhole = false;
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
            if (readWhole) {
                const QVariant handle = query.result()->handle();
                for (int c = 0; c < columns; ++c) {
                    bool isNull = false;
                    const QString text = odbc::readText(handle, c, &isNull);
                    if (!isNull)
                        values[c] = text;
                }
                rows.push_back(std::move(values));
                return true;
            }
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
            readWhole = dialect == Dialect::TSql && readsWhole(*query);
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

} // namespace db
