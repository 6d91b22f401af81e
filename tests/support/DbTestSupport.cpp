/*
 * Gives the tests direct access to SQLite files through Qt SQL, independent of the program's own
 * connections. Each helper call opens the file on a new, uniquely named connection, runs one
 * statement and closes and removes that connection again, so no state is kept between calls.
 * createSchemaFile makes an empty schema, and the add functions insert partners, attribute
 * definitions and attribute values. Any SQL or open error stops the test process with qFatal
 * instead of returning a status.
 */
#include "tests/support/DbTestSupport.h"

#include "db/Coordinates.h"
#include "db/DemoDatabase.h"
#include "tests/support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

namespace testsupport
{

namespace
{

// A UUID-based connection name keeps these short-lived connections from clashing with each other
// or with connections the program under test opens on the same file.
template <typename F> void withDatabase(const QString &path, F &&work)
{
    const QString name = QStringLiteral("testsupport_%1").arg(QUuid::createUuid().toString());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QString createSchemaFile()
{
    // Every call uses the same file name in tempDir(), and the schema is created on whatever file
    // is found there.
    const QString path = tempDir() + QStringLiteral("/optima.sqlite");
    withDatabase(path, [](QSqlDatabase &db) { db::demo::createSchema(db); });
    return path;
}

QList<QStringList> sqliteRows(const QString &path, const QString &sql, const QVariantList &values)
{
    QList<QStringList> rows;
    withDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            qFatal("prepare failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        // Values are bound positionally, so their order must match the question marks in the
        // statement.
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec())
            qFatal("exec failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next()) {
            QStringList row;
            for (int c = 0; c < query.record().count(); ++c)
                row << (query.value(c).isNull() ? QString() : query.value(c).toString());
            rows << row;
        }
    });
    return rows;
}

// Runs the statement through sqliteRows and drops any rows it returns.
void sqliteExec(const QString &path, const QString &sql, const QVariantList &values)
{
    sqliteRows(path, sql, values);
}

void addPartner(const QString &path, int id, const QString &code, const QString &name,
                const QString &postalCode, const QString &city, const QString &street,
                const QString &houseNumber, int customer, int competitor)
{
    sqliteExec(
        path,
        QStringLiteral(
            "insert into kontrahenci (Knt_KntId,Knt_Kod,Knt_Nazwa1,Knt_KodPocztowy,Knt_Miasto,"
            "Knt_Ulica,Knt_NrDomu,Knt_Rodzaj_Odbiorca,Knt_Rodzaj_Konkurencja) "
            "values (?,?,?,?,?,?,?,?,?)"),
        {id, code, name, postalCode, city, street, houseNumber, customer, competitor});
}

int addDefinition(const QString &path, const QString &code)
{
    // The code is stored as both DeA_Kod and DeA_Nazwa, with DeA_Typ fixed at 2.
    sqliteExec(path,
               QStringLiteral("insert into defatrybuty (DeA_Typ,DeA_Kod,DeA_Nazwa) values (2,?,?)"),
               {code, code});
    // The new id is taken as the highest DeA_DeAId, which holds only while nothing else inserts a
    // larger id between the two statements.
    return sqliteRows(path, QStringLiteral("select max(DeA_DeAId) from defatrybuty"))
        .at(0)
        .at(0)
        .toInt();
}

void addAttribute(const QString &path, int definitionId, int partnerId, const QString &value,
                  int subjectType)
{
    sqliteExec(
        path,
        QStringLiteral(
            "insert into kntatrybuty (KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_WartoscTxt) "
            "values (?,?,?,?)"),
        {definitionId, subjectType, partnerId, value});
}

QString addPartner(const QString &path, const Partner &p)
{
    // Knt_KntId is left out, so SQLite assigns it. The id is then read back as the largest one,
    // e.g. "3" after two earlier partners with ids 1 and 2.
    sqliteExec(path,
               QStringLiteral("insert into kontrahenci (Knt_Kod, Knt_Nazwa1, Knt_Rodzaj_Odbiorca, "
                              "Knt_Rodzaj_Konkurencja, Knt_KodPocztowy, Knt_Ulica, Knt_NrDomu, "
                              "Knt_Miasto) values (?,?,?,?,?,?,?,?)"),
               {p.code, p.name, p.customer, p.competitor, p.postal, p.street, p.houseNo, p.city});
    // value() rather than at() yields an empty string instead of an assertion if the query returns
    // no row.
    return sqliteRows(path, QStringLiteral("select max(Knt_KntId) from kontrahenci"))
        .value(0)
        .value(0);
}

QString createDatabase(const QList<Partner> &partners)
{
    const QString path = createSchemaFile();
    for (const Partner &p : partners)
        addPartner(path, p);
    return path;
}

QStringList sqliteParams(const QString &path)
{
    // The file path is passed on with a "sqlite:" prefix; the other four arguments are fixed.
    return db::buildConnectionParams(QStringLiteral("sqlite:") + path, QStringLiteral("demo"),
                                     QStringLiteral("sa"), QString(), false);
}

} // namespace testsupport
