#include "db/Dataset.h"

#include "db/BusyCursor.h"
#include "db/DbError.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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
    Connection *connection = nullptr;
    QObject context; // ties the connection's closed() to this dataset
    Batch batch;
    bool active = false;

    QStringList names;
    QHash<QString, int> index; // lower-case name -> column
    std::vector<Row> rows;
    bool useView = false;
    QVector<int> view; // rows that pass the filter

    int pos = -1; // index among the visible rows
    bool eof = true;
    bool bof = true;
    int rowsAffected = -1;

    QString filter;
    bool filtered = false;

    int visibleCount() const { return useView ? int(view.size()) : int(rows.size()); }
    const Row &row(int i) const { return useView ? rows[size_t(view[i])] : rows[size_t(i)]; }

    void applyFilter()
    {
        useView = false;
        view.clear();
        if (filtered && !filter.trimmed().isEmpty()) {
            const QString field = nullFilterField(filter);
            if (field.isEmpty())
                throw DatabaseError(QStringLiteral("Nieobsługiwany filtr: %1").arg(filter));
            const auto it = index.constFind(field.toLower());
            if (it == index.constEnd())
                throw DatabaseError(QStringLiteral("Nie znaleziono pola '%1'").arg(field));
            const int column = it.value();
            for (int i = 0; i < int(rows.size()); ++i) {
                if (rows[size_t(i)][column].isNull())
                    view.append(i);
            }
            useView = true;
        }
        pos = visibleCount() > 0 ? 0 : -1;
        bof = true;
        eof = visibleCount() == 0;
    }

    // Runs the batch; keeps the rows of the last statement when asked.
    void run(bool keepRows)
    {
        connection->open();
        QSqlDatabase db = connection->database();
        const Dialect dialect = connection->dialect();
        if (batch.isEmpty())
            throw DatabaseError(QStringLiteral("Polecenie SQL jest puste"));
        for (int s = 0; s < batch.size(); ++s) {
            const Statement &statement = batch.at(s);
            const bool last = s == batch.size() - 1;
            const QString sql = statement.text(dialect);
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.prepare(sql))
                throw statementError(query.lastError(), sql);
            for (const QVariant &value : statement.values)
                query.addBindValue(value);
            {
                BusyCursor busy;
                if (!query.exec())
                    throw statementError(query.lastError(), sql);
                rowsAffected = query.numRowsAffected();
                if (!last || !keepRows)
                    continue;
                if (!query.isSelect())
                    throw DatabaseError(QStringLiteral("Polecenie nie zwraca wierszy"), sql);
                const QSqlRecord record = query.record();
                const int columns = record.count();
                names.clear();
                index.clear();
                for (int c = 0; c < columns; ++c) {
                    const QString name = record.fieldName(c);
                    names << name;
                    if (!index.contains(name.toLower()))
                        index.insert(name.toLower(), c);
                }
                while (query.next()) {
                    Row values(columns);
                    for (int c = 0; c < columns; ++c) {
                        const QVariant value = query.value(c);
                        if (!value.isNull())
                            values[c] = value.toString();
                    }
                    rows.push_back(std::move(values));
                }
                if (query.lastError().isValid())
                    throw statementError(query.lastError(), sql);
            }
        }
    }

    void clear()
    {
        active = false;
        names.clear();
        index.clear();
        rows.clear();
        rows.shrink_to_fit();
        view.clear();
        useView = false;
        pos = -1;
        eof = bof = true;
    }
};

Dataset::Dataset(Connection *connection) : d(new Private)
{
    d->connection = connection;
    if (connection)
        QObject::connect(connection, &Connection::closed, &d->context, [this] { close(); });
}

Dataset::~Dataset()
{
    delete d;
}

Connection *Dataset::connection() const
{
    return d->connection;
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
    d->pos = d->visibleCount() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->visibleCount() == 0;
}

void Dataset::next()
{
    if (d->visibleCount() == 0) {
        d->eof = true;
        return;
    }
    if (d->pos < d->visibleCount() - 1) {
        ++d->pos;
        d->bof = false;
        d->eof = false;
    } else {
        d->eof = true;
    }
}

void Dataset::last()
{
    d->pos = d->visibleCount() - 1;
    d->eof = true;
    d->bof = d->visibleCount() == 0;
}

bool Dataset::eof() const
{
    return d->eof;
}

bool Dataset::bof() const
{
    return d->bof;
}

int Dataset::recordCount() const
{
    return d->active ? d->visibleCount() : 0;
}

int Dataset::recNo() const
{
    return d->pos;
}

void Dataset::moveTo(int recNo)
{
    if (d->visibleCount() == 0)
        return;
    d->pos = qBound(0, recNo, d->visibleCount() - 1);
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
