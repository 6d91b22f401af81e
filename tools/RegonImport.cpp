#include "tools/RegonImport.h"

#include "db/Connection.h"
#include "db/CoordinateStore.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/RowStream.h"
#include "db/Statements.h"
#include "review/Provenance.h"
#include "text/Cp1250.h"

#include <vector>

namespace tools
{

QString regonImportSummary(const RegonImportResult &result)
{
    return QStringLiteral("Zaimportowano: %1, Pominięto: %2")
        .arg(result.imported)
        .arg(result.skipped);
}

QStringList regonPieces(const QString &text)
{
    // Follows the original pointer walk step by step; the terminating NUL of
    // the original 8-bit string is the end of the text, or an embedded NUL.
    const auto at = [&text](qsizetype i) { return i < text.size() ? text.at(i) : QChar(); };
    const auto separator = [](QChar c) {
        return c.isNull() || c == u'E' || c == u'\r' || c == u'\n';
    };
    const auto quoteMark = [](QChar c) { return c == u'"' || c == u'\''; };

    QStringList pieces;
    if (at(0).isNull())
        return pieces;
    qsizetype tail = 0;
    QChar quoteChar; // null outside a quoted stretch
    bool endOfText = false;
    do {
        while (at(tail) == u'\r' || at(tail) == u'\n')
            ++tail;
        const qsizetype head = tail;
        for (;;) {
            while ((!quoteChar.isNull() && at(tail) != quoteChar && !at(tail).isNull()) ||
                   (!separator(at(tail)) && !quoteMark(at(tail))))
                ++tail;
            if (!quoteMark(at(tail)))
                break;
            if (quoteChar.isNull())
                quoteChar = at(tail);
            else if (quoteChar == at(tail))
                quoteChar = QChar();
            ++tail;
        }
        endOfText = at(tail).isNull();
        if (tail != head && !at(head).isNull())
            pieces << text.mid(head, tail - head);
        ++tail;
    } while (!endOfText);
    return pieces;
}

namespace
{

// A coordinate as stored: a decimal number with a point, within +-limit.
bool isCoordinate(const QString &text, double limit)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return digits > 0 && ok && value >= -limit && value <= limit;
}

} // namespace

std::optional<RegonCoordinates> parseRegonCoordinates(const QString &regon)
{
    const QStringList pieces = regonPieces(cp1250::toUpper(regon));
    if (pieces.size() < 2)
        return std::nullopt;
    // The first piece is "N", the latitude and the one separator before "E";
    // with no separator ("N51.1E17.0") its last character is a digit and stays.
    QString latitude = pieces.at(0).mid(1);
    if (!latitude.isEmpty() && !(latitude.back() >= u'0' && latitude.back() <= u'9'))
        latitude.chop(1);
    RegonCoordinates result{latitude.trimmed(), pieces.at(1).trimmed()};
    if (!isCoordinate(result.latitude, 90) || !isCoordinate(result.longitude, 180))
        return std::nullopt;
    return result;
}

RegonImportResult importRegonCoordinates(db::Dataset &ADQuery1, db::Dataset &Qinsert,
                                         db::AttributeIds &ids,
                                         const std::function<void(const QString &)> &notice)
{
    // Without a text the partner query only connects on the way: the REGON
    // query runs once, below.
    ADQuery1.setSql(db::Batch{});
    if (ids.idN.isEmpty() || ids.idE.isEmpty())
        ids = db::ensureCoordinateAttributes(ADQuery1, Qinsert, notice);
    ADQuery1.setSql(db::sql::regonQuery());
    db::Connection &connection = *ADQuery1.connection();

    // The rows are read once, front to back, and only what is to be stored
    // is kept: a partner's whole row never stays in memory. The stores come
    // after the reading, as a SQL Server connection runs nothing else while
    // a result is being read.
    struct Found {
        QString id;
        RegonCoordinates coordinates;
    };
    std::vector<Found> found;
    RegonImportResult result;
    {
        db::RowStream rows(&connection);
        rows.open(db::sql::regonQuery());
        const int idColumn = rows.fieldIndex(QStringLiteral("ID"));
        const int regonColumn = rows.fieldIndex(QStringLiteral("regon"));
        while (rows.next()) {
            // Enough of it to tell that it is too long, no more.
            const QString regon = rows.value(regonColumn, 4 * (maxRegonLength + 1));
            std::optional<RegonCoordinates> coordinates;
            if (regon.size() <= maxRegonLength)
                coordinates = parseRegonCoordinates(regon);
            if (coordinates)
                found.push_back({rows.value(idColumn), std::move(*coordinates)});
            else
                ++result.skipped;
        }
    }

    db::GroupedCoordinateStore store(connection, ids.idN, ids.idE);
    QList<review::StoredPosition> stored;
    for (const Found &f : found) {
        try {
            store.store(f.id, f.coordinates.latitude, f.coordinates.longitude);
            stored.append({f.id, f.coordinates.latitude, f.coordinates.longitude});
            ++result.imported;
        } catch (const db::DatabaseError &) {
            // The row is skipped like one without coordinates, unless the
            // whole group was lost: that is an error of the import.
            if (store.groupLost())
                throw;
            ++result.skipped;
        }
        store.commitIfDue();
    }
    store.commit();
    review::recordStoredAll(connection, review::Source::Regon, stored);
    return result;
}

} // namespace tools
