#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Real SQLite databases for the tests of everything that reads or writes the
// partner and attribute tables.
namespace testsupport
{

// A new SQLite file with the program's empty schema (no definitions, no
// partners) in a fresh temporary folder; returns its path.
QString createSchemaFile();

// Runs one statement on the file directly, beside any program connection,
// and returns its rows (NULL as a null QString). Fails the test on an error.
QList<QStringList> sqliteRows(const QString &path, const QString &sql,
                              const QVariantList &values = {});
void sqliteExec(const QString &path, const QString &sql, const QVariantList &values = {});

// Adds a partner; customer and competitor are the two kind flags.
void addPartner(const QString &path, int id, const QString &code, const QString &name,
                const QString &postalCode, const QString &city, const QString &street,
                const QString &houseNumber, int customer, int competitor);
// Adds an attribute definition with the code; returns its id.
int addDefinition(const QString &path, const QString &code);
// Adds an attribute value row of a partner (subject type 1), or of another
// subject type with the same id.
void addAttribute(const QString &path, int definitionId, int partnerId, const QString &value,
                  int subjectType = 1);

// A partner as the window tests describe it; the database gives it the next id.
struct Partner {
    QString code;
    QString name;
    int customer = 1;
    int competitor = 0;
    QString postal = QStringLiteral("00-001");
    QString street = QStringLiteral("Marszałkowska");
    QString houseNo = QStringLiteral("1");
    QString city = QStringLiteral("Warszawa");
};
// Adds the partner with the next id; returns its knt_kntid as text.
QString addPartner(const QString &path, const Partner &partner);
// A new file with the empty schema and the partners, added in order.
QString createDatabase(const QList<Partner> &partners);

// The six connection parameter lines for the SQLite file.
QStringList sqliteParams(const QString &path);

} // namespace testsupport
