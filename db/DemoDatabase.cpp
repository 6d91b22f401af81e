/*
 * Builds a demo SQLite database file of generated business partners, attribute definitions and
 * attribute values, some partners carrying map coordinates in several forms. build() refuses an
 * existing path, opens a uniquely named Qt connection, creates the three tables with
 * createSchema() and inserts every row inside one transaction through prepared statements. Any
 * exception closes and removes the connection, deletes the half-written file and is rethrown. The
 * file-local Generator draws names, towns, house numbers and coordinates from one seeded Mersenne
 * Twister, so equal Options give equal data, while groups and branches come from a second
 * generator. The returned Summary counts the partners and how many have current, REGON-typed or
 * legacy coordinates.
 */
#include "db/DemoDatabase.h"

#include "db/DbError.h"
#include "db/DemoTowns.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <random>
#include <vector>

namespace db::demo
{

namespace
{

const QStringList kSurnames = {
    "Kowalski",    "Nowak",       "Wiśniewski",  "Wójcik",     "Kowalczyk",  "Kamiński",
    "Lewandowski", "Zieliński",   "Szymański",   "Woźniak",    "Dąbrowski",  "Kozłowski",
    "Jankowski",   "Mazur",       "Kwiatkowski", "Krawczyk",   "Piotrowski", "Grabowski",
    "Nowakowski",  "Pawłowski",   "Michalski",   "Król",       "Wieczorek",  "Jabłoński",
    "Wróbel",      "Majewski",    "Olszewski",   "Stępień",    "Malinowski", "Jaworski",
    "Adamczyk",    "Dudek",       "Nowicki",     "Pawlak",     "Górski",     "Witkowski",
    "Walczak",     "Sikora",      "Baran",       "Rutkowski",  "Michalak",   "Szewczyk",
    "Ostrowski",   "Tomaszewski", "Pietrzak",    "Zalewski",   "Wróblewski", "Marciniak",
    "Jasiński",    "Zawadzki",    "Bąk",         "Jakubowski", "Sadowski",   "Duda",
    "Włodarczyk",  "Wilk",        "Chmielewski", "Borkowski",  "Sokołowski", "Szczepański",
    "Sawicki",     "Lis",         "Kucharski",   "Kubiak",     "Kalinowski", "Wysocki",
    "Kaczmarek",   "Czarnecki",   "Konieczny",   "Żak",        "Głowacki",   "Zając",
    "Krajewski",   "Łukasik",     "Ślusarczyk"};
const QStringList kFirstNames = {"Jan",    "Andrzej",   "Piotr",      "Krzysztof", "Stanisław",
                                 "Tomasz", "Paweł",     "Józef",      "Marcin",    "Anna",
                                 "Maria",  "Katarzyna", "Małgorzata", "Agnieszka", "Barbara",
                                 "Ewa",    "Zofia",     "Łukasz"};
// Only names also present in kFirstNames can ever match, because company() tests a first name
// drawn from kFirstNames against this list to choose the feminine surname ending.
const QStringList kFemaleNames = {"Anna",      "Maria",   "Katarzyna", "Małgorzata",
                                  "Agnieszka", "Barbara", "Ewa",       "Zofia"};
// Stems and suffixes are glued directly together (stem plus suffix, no space) to form invented
// company names and code stems.
const QStringList kStems = {"Agro", "Bud", "Elektro", "Drew", "Stal", "Mleko", "Trans", "Auto",
                            "Farm", "Med", "Hydro",   "Term", "Met",  "Chem",  "Inter", "Eko",
                            "Pol",  "Rol", "Ziel",    "Węgl", "Las",  "Kom",   "Gaz",   "Świat"};
const QStringList kSuffixes = {"pol", "max",    "mex",  "bud",  "tex", "met",  "trans", "ex",
                               "rol", "serwis", "tech", "hurt", "mar", "sped", "plast", "san"};
const QStringList kTrades = {"Hurtownia Spożywcza",
                             "Zakład Stolarski",
                             "Przedsiębiorstwo Handlowo-Usługowe",
                             "Piekarnia",
                             "Sklep Ogólnospożywczy",
                             "Apteka",
                             "Warsztat Samochodowy",
                             "Biuro Rachunkowe",
                             "Drukarnia",
                             "Hurtownia Elektryczna",
                             "Skład Budowlany",
                             "Ferma Drobiu",
                             "Kwiaciarnia",
                             "Gabinet Weterynaryjny",
                             "Pracownia Krawiecka",
                             "Restauracja",
                             "Cukiernia",
                             "Zakład Mięsny",
                             "Tartak",
                             "Hurtownia Farmaceutyczna",
                             "Stacja Paliw",
                             "Zakład Ogólnobudowlany"};
const QStringList kForms = {"Sp. z o.o.", "S.A.", "s.c.", "Sp.j.", "Sp. z o.o. Sp.k."};

// Qualifies a table name with a schema: schema "demo" and table "kontrahenci" give
// "demo.kontrahenci", while an empty schema leaves the bare name.
QString prefixed(const QString &schema, const char *table)
{
    return schema.isEmpty() ? QString::fromLatin1(table)
                            : schema + QLatin1Char('.') + QLatin1String(table);
}

// Runs one statement and turns a failure into DatabaseError, with the driver's text as message and
// the SQL as details, so callers need not check return values.
void run(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw DatabaseError(query.lastError().text(), sql);
}

// Prepared-statement variant of run(); the details carry lastQuery(), the SQL text with its
// placeholders.
void run(QSqlQuery &query)
{
    if (!query.exec())
        throw DatabaseError(query.lastError().text(), query.lastQuery());
}

// Removes Polish letters for a partner code's Latin form.
QString plainLetters(const QString &text)
{
    // The two strings are aligned character by character: a character found at index i of from
    // becomes to[i], so "Łódź" becomes "Lodz"; characters not in from pass through unchanged.
    static const QString from = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString to = QStringLiteral("acelnoszzACELNOSZZ");
    QString out;
    for (const QChar c : text) {
        const int i = from.indexOf(c);
        out += i >= 0 ? to.at(i) : c;
    }
    return out;
}

// Every draw advances the single m_rng, so the order in which build() calls these methods fixes
// the data produced for a given seed.
class Generator
{
  public:
    explicit Generator(quint32 seed) : m_rng(seed) {}

    // Both bounds are inclusive: uniform(1, 180) can return 1 and 180.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    double real(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(m_rng);
    }
    // True with probability p, e.g. chance(0.12) holds for roughly 12 of 100 calls.
    bool chance(double p) { return real(0, 1) < p; }
    template <typename T> const T &pick(const std::vector<T> &v)
    {
        return v[size_t(uniform(0, int(v.size()) - 1))];
    }
    QString pick(const QStringList &v) { return v.at(uniform(0, int(v.size()) - 1)); }

    // Weighted town choice: the weights are summed once on the first call, then r in [0, total)
    // walks the towns subtracting each weight. With weights 5, 3, 2 and r = 6, the first town
    // fails (6 >= 5), r becomes 1 and the second town is chosen (1 < 3).
    const Town &town()
    {
        if (m_totalWeight == 0) {
            for (const Town &t : towns())
                m_totalWeight += t.weight;
        }
        int r = uniform(0, m_totalWeight - 1);
        for (const Town &t : towns()) {
            if (r < t.weight)
                return t;
            r -= t.weight;
        }
        // Reached only if the walk runs past the last town.
        return towns().front();
    }

    // A company name and the stem of its code.
    std::pair<QString, QString> company()
    {
        const QString surname = pick(kSurnames);
        // Six equally likely cases, with cases 0 and 1 sharing one branch, so an invented name
        // with a legal form has 2/6 odds. The second value returned is the code stem: the invented
        // name or the plain surname.
        switch (uniform(0, 5)) {
        case 0:
        case 1: {
            const QString name = pick(kStems) + pick(kSuffixes);
            return {name + QLatin1Char(' ') + pick(kForms), name};
        }
        case 2: {
            const QString name = pick(kStems) + pick(kSuffixes);
            return {QStringLiteral("P.H.U. \"%1\" %2 %3").arg(name, pick(kFirstNames), surname),
                    name};
        }
        case 3:
            return {pick(kTrades) + QLatin1Char(' ') + surname, surname};
        case 4:
            return {
                QStringLiteral("%1 \"%2\" s.c.").arg(pick(kTrades), pick(kStems) + pick(kSuffixes)),
                surname};
        default: {
            // A sole trader: the surname takes the form that goes with the first name.
            const QString first = pick(kFirstNames);
            QString person = surname;
            // A female first name turns a surname ending in "ski", "cki" or "dzki" into its
            // "-ska"/"-cka"/"-dzka" form by replacing the final 'i' with 'a'; the code stem keeps
            // the unchanged surname.
            if (kFemaleNames.contains(first) &&
                (person.endsWith(QLatin1String("ski")) || person.endsWith(QLatin1String("cki")) ||
                 person.endsWith(QLatin1String("dzki"))))
                person.chop(1), person += QLatin1Char('a');
            return {QStringLiteral("%1 %2").arg(first, person), surname};
        }
        }
    }

    // Numbers run from 1 to 180; 12% gain a letter A to D and 15% a "/1" to "/40" flat number, so
    // values such as "27", "27B" or "27B/12" occur.
    QString houseNumber()
    {
        QString n = QString::number(uniform(1, 180));
        if (chance(0.12))
            n += QChar(QLatin1Char('A' + uniform(0, 3)));
        if (chance(0.15))
            n += QLatin1Char('/') + QString::number(uniform(1, 40));
        return n;
    }

    // Uniform jitter around the centre, printed with 6 or 7 decimals at random: centre 52.23 with
    // spread 0.02 gives a value between 52.21 and 52.25, such as "52.2231457".
    QString coordinate(double centre, double spread)
    {
        return QString::number(centre + real(-spread, spread), 'f', chance(0.5) ? 7 : 6);
    }

    // Drawn between 100000000 and 999999999, so the text always has nine digits.
    QString regonNumber() { return QString::number(uniform(100000000, 999999999)); }

  private:
    std::mt19937 m_rng;
    // Zero means the town weights have not been summed yet; town() fills it on first use.
    int m_totalWeight = 0;
};

} // namespace

// Creates the partner table, the attribute-definition table and the attribute-value table, whose
// KnA_DeAId points to a definition and KnA_PodmiotId to a partner. Most partner text columns
// default to empty text, and any failing statement throws through run().
void createSchema(QSqlDatabase &database, const QString &schema)
{
    QSqlQuery query(database);
    run(query, QStringLiteral("CREATE TABLE %1 ("
                              "Knt_KntId INTEGER PRIMARY KEY,"
                              "Knt_Kod TEXT NOT NULL DEFAULT '',"
                              "Knt_Nazwa1 TEXT DEFAULT '',"
                              "Knt_KodPocztowy TEXT DEFAULT '',"
                              "Knt_Miasto TEXT DEFAULT '',"
                              "Knt_Ulica TEXT DEFAULT '',"
                              "Knt_NrDomu TEXT DEFAULT '',"
                              "Knt_Regon TEXT DEFAULT '',"
                              "Knt_Grupa TEXT DEFAULT '',"
                              "Knt_Rodzaj_Odbiorca INTEGER NOT NULL DEFAULT 0,"
                              "Knt_Rodzaj_Konkurencja INTEGER NOT NULL DEFAULT 0)")
                   .arg(prefixed(schema, "kontrahenci")));
    run(query, QStringLiteral("CREATE TABLE %1 ("
                              "DeA_DeAId INTEGER PRIMARY KEY,"
                              "DeA_Typ INTEGER,"
                              "DeA_Kod TEXT NOT NULL,"
                              "DeA_Format INTEGER,"
                              "DeA_Zalezny INTEGER,"
                              "DeA_CzyKopiowacFA INTEGER,"
                              "DeA_CzyKopiowacDoVAT INTEGER,"
                              "DeA_CzyKod INTEGER,"
                              "DeA_CzyPrzenosic INTEGER,"
                              "DeA_CzyDrukowac INTEGER,"
                              "DeA_CzyPrzenosicNaDostawy INTEGER,"
                              "DeA_CzyObowiazkowyDostawy INTEGER,"
                              "DeA_ESklep INTEGER,"
                              "DeA_TS_Export TEXT,"
                              "DeA_ImportAppId INTEGER,"
                              "DeA_ImportRowId TEXT,"
                              "DeA_OpeZalID INTEGER,"
                              "DeA_StaZalId INTEGER,"
                              "DeA_TS_Zal TEXT,"
                              "DeA_OpeModID INTEGER,"
                              "DeA_StaModId INTEGER,"
                              "DeA_JezykId INTEGER,"
                              "DeA_TS_Mod TEXT,"
                              "DeA_Nazwa TEXT,"
                              "DeA_AnalizyBI INTEGER)")
                   .arg(prefixed(schema, "defatrybuty")));
    run(query, QStringLiteral("CREATE TABLE %1 ("
                              "KnA_KnAId INTEGER PRIMARY KEY,"
                              "KnA_DeAId INTEGER NOT NULL,"
                              "KnA_PodmiotTyp INTEGER NOT NULL,"
                              "KnA_PodmiotId INTEGER NOT NULL,"
                              "KnA_CzyKopiowac INTEGER NOT NULL DEFAULT 0,"
                              "KnA_CzyKod INTEGER NOT NULL DEFAULT 0,"
                              "KnA_CzyPrzenosic INTEGER NOT NULL DEFAULT 0,"
                              "KnA_CzyDrukowac INTEGER NOT NULL DEFAULT 0,"
                              "KnA_CzyKopiowacDoVAT INTEGER NOT NULL DEFAULT 0,"
                              "KnA_WartoscTxt TEXT)")
                   .arg(prefixed(schema, "kntatrybuty")));
    // The coordinate sub-selects of the plot query find their value in the
    // index alone.
    run(query, QStringLiteral("CREATE INDEX %1 ON kntatrybuty (KnA_PodmiotId, KnA_DeAId, "
                              "KnA_PodmiotTyp, KnA_WartoscTxt)")
                   .arg(prefixed(schema, "kntatrybuty_podmiot")));
    // Lets definitions be found by their code through an index.
    run(query, QStringLiteral("CREATE INDEX %1 ON defatrybuty (DeA_Kod)")
                   .arg(prefixed(schema, "defatrybuty_kod")));
}

Summary build(const QString &path, const Options &options)
{
    // Never writes into an existing file; this also matters because the catch block below deletes
    // path, which would otherwise remove a file that was already there.
    if (QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Plik już istnieje: %1").arg(path));
    // Ids 1 to 3 go to three fixed partners, so ordinary = partners - 3 must not be negative.
    if (options.partners < 3)
        throw DatabaseError(
            QStringLiteral("Baza demonstracyjna potrzebuje co najmniej 3 kontrahentów"));

    // A fresh UUID per call keeps this connection from clashing with the default or any other
    // connection in Qt's process-wide connection list.
    const QString connectionName =
        QStringLiteral("zorvik_demo_%1").arg(QUuid::createUuid().toString());
    Summary summary;
    {
        // The handle lives in this inner scope so that removeDatabase() below runs only after it
        // is destroyed; Qt warns when a connection is removed while handles to it still exist.
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(path);
        // The error text is copied before the handle is reset, since lastError() is read from that
        // handle.
        if (!database.open()) {
            const QString message = database.lastError().text();
            database = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw DatabaseError(message);
        }
        try {
            QSqlQuery pragma(database);
            // With no journal and no syncing, writes are fast, but SQLite cannot reliably roll
            // back, so a failed build deletes the file instead of rolling back.
            run(pragma, QStringLiteral("PRAGMA journal_mode=OFF"));
            run(pragma, QStringLiteral("PRAGMA synchronous=OFF"));
            createSchema(database);
            // All inserts below belong to this single transaction, committed once at the end.
            database.transaction();

            Generator gen(options.seed);
            QSqlQuery definition(database);
            // Every definition gets type 2, format 1 and zero flags; only the code, import row id
            // and display name are bound, and both timestamps come from SQLite's local time.
            definition.prepare(QStringLiteral(
                "INSERT INTO defatrybuty (DeA_Typ,DeA_Kod,DeA_Format,DeA_Zalezny,DeA_CzyKopiowacFA,"
                "DeA_CzyKopiowacDoVAT,DeA_CzyKod,DeA_CzyPrzenosic,DeA_CzyDrukowac,DeA_"
                "CzyPrzenosicNaDostawy,"
                "DeA_CzyObowiazkowyDostawy,DeA_ImportRowId,DeA_OpeZalID,DeA_StaZalId,DeA_TS_Zal,"
                "DeA_OpeModID,"
                "DeA_StaModId,DeA_JezykId,DeA_TS_Mod,DeA_Nazwa,DeA_AnalizyBI) "
                "VALUES (2,?,1,0,0,0,0,0,0,0,0,?,1,1,datetime('now','localtime'),1,1,1,"
                "datetime('now','localtime'),?,0)"));
            // Binds the three values in placeholder order and returns the new DeA_DeAId, which
            // later becomes KnA_DeAId of attribute rows.
            auto addDefinition = [&](const QString &code, const QString &rowId,
                                     const QString &name) {
                definition.addBindValue(code);
                definition.addBindValue(rowId);
                definition.addBindValue(name);
                run(definition);
                return definition.lastInsertId().toLongLong();
            };
            // Other attributes of an ordinary company database, the legacy
            // coordinates among them.
            const qlonglong branza =
                addDefinition(QStringLiteral("BRANZA"),
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                              QStringLiteral("Branża"));
            // The legacy N and E definitions exist in every build, fresh or not, each with a
            // random upper-case UUID as import row id.
            const qlonglong legacyN = addDefinition(
                QStringLiteral("N"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                QStringLiteral("Szerokość"));
            const qlonglong legacyE = addDefinition(
                QStringLiteral("E"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                QStringLiteral("Długość"));
            qlonglong kvxN = 0;
            qlonglong kvxE = 0;
            // In a fresh build the KVX definitions are absent and kvxN/kvxE stay 0; they are only
            // used when options.fresh is false.
            if (!options.fresh) {
                // Unlike the definitions above, these two carry fixed import row ids, identical in
                // every generated file.
                kvxN = addDefinition(QStringLiteral("KVX_N"),
                                     QStringLiteral("9F2086CB-972B-43AZ-B97C-D163F75E2994"),
                                     QStringLiteral("Szerokość geograficzna"));
                kvxE = addDefinition(QStringLiteral("KVX_E"),
                                     QStringLiteral("10B08434-82BE-4D5Z-894C-615C023D4CE6"),
                                     QStringLiteral("Długość geograficzna"));
            }

            QSqlQuery partner(database);
            partner.prepare(
                QStringLiteral("INSERT INTO kontrahenci "
                               "(Knt_KntId,Knt_Kod,Knt_Nazwa1,Knt_KodPocztowy,Knt_Miasto,Knt_Ulica,"
                               "Knt_NrDomu,Knt_Regon,Knt_Rodzaj_Odbiorca,Knt_Rodzaj_Konkurencja,"
                               "Knt_Grupa) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
            // Each attribute row is tied to a partner with KnA_PodmiotTyp fixed at 1 and all flags
            // 0; the definition id, partner id and text value are bound.
            QSqlQuery attribute(database);
            attribute.prepare(QStringLiteral(
                "INSERT INTO kntatrybuty "
                "(KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_CzyKopiowac,KnA_CzyKod,"
                "KnA_CzyPrzenosic,KnA_CzyDrukowac,KnA_CzyKopiowacDoVAT,KnA_WartoscTxt) "
                "VALUES (?,1,?,0,0,0,0,0,?)"));
            auto addAttribute = [&](qlonglong definitionId, int partnerId, const QString &value) {
                attribute.addBindValue(definitionId);
                attribute.addBindValue(partnerId);
                attribute.addBindValue(value);
                run(attribute);
            };

            // Ordinary partners are the generated ones, with ids starting at 4.
            const int ordinary = options.partners - 3;
            // A negative option means about 12% rounded, at least 1: ordinary 97 gives (1164 + 50)
            // / 100 = 12. The cap below then allows 0 when there are no ordinary partners.
            int without = options.withoutCoordinates >= 0 ? options.withoutCoordinates
                                                          : qMax(1, (ordinary * 12 + 50) / 100);
            without = qMin(without, ordinary);
            // At least 5 REGON-coded and 6 legacy partners, or 0.5% and 6% when larger, never more
            // than ordinary: ordinary 2000 gives 10 and 120, ordinary 3 gives 3 and 3.
            const int regonCount = qMin(ordinary, qMax(5, ordinary / 200));
            const int legacyCount = qMin(ordinary, qMax(6, ordinary * 6 / 100));

            // Which ordinary partners (0-based among them) lack coordinates,
            // carry legacy values or REGON coordinates: spread evenly.
            auto spread = [](int count, int total, int offset) {
                QSet<int> picked;
                // Spreads indices evenly with a wrap-around offset: count 3, total 10, offset 1
                // gives 1, 4, 7. The qint64 product avoids int overflow, total 0 yields an empty
                // set without dividing by zero, and a count above total collapses duplicates in
                // the set.
                for (int i = 0; i < count && total > 0; ++i)
                    picked.insert(int((qint64(i) * total / count + offset) % total));
                return picked;
            };
            // The offsets 1, 3 and 5 shift the sets apart, but they can still overlap, so one
            // partner may both have REGON-typed coordinates and legacy values.
            const QSet<int> withoutSet = spread(without, ordinary, 1);
            const QSet<int> regonSet = spread(regonCount, ordinary, 3);
            const QSet<int> legacySet = spread(legacyCount, ordinary, 5);

            QHash<QString, int> codeUses; // code stem -> times used
            // Codes are upper-cased and cut to 16 characters; the first use of a base keeps it
            // plain and later uses append a counter: "ABC", then "ABC_2", "ABC_3".
            auto uniqueCode = [&](const QString &stem) {
                const QString base = stem.toUpper().left(16);
                const int n = ++codeUses[base];
                return n == 1 ? base : base + QLatin1Char('_') + QString::number(n);
            };
            // Binds the eleven values in column order; a null group is stored as empty text rather
            // than NULL.
            auto addPartner = [&](int id, const QString &code, const QString &name,
                                  const QString &postal, const QString &city, const QString &street,
                                  const QString &number, const QString &regon, int customer,
                                  int competitor, const QString &group = QString()) {
                for (const QVariant &v :
                     QVariantList{id, code, name, postal, city, street, number, regon, customer,
                                  competitor, group.isNull() ? QStringLiteral("") : group})
                    partner.addBindValue(v);
                run(partner);
            };

            const QString empty = QStringLiteral(""); // empty text, not NULL
            // The three partners every run leaves out.
            {
                // The retail customer takes the first town's first postal code and street.
                const Town &t = towns().front();
                addPartner(1, uniqueCode(QStringLiteral("DETAL")),
                           QStringLiteral("Klient detaliczny"),
                           QString::fromLatin1(t.postalCodes[0]), QString::fromUtf8(t.name),
                           QString::fromUtf8(t.streets[0]), QStringLiteral("1"), empty, 1, 0);
                addPartner(2, uniqueCode(QStringLiteral("DOSTAWCA")),
                           QStringLiteral("Dostawca Opakowań Kartonex Sp. z o.o."),
                           QStringLiteral("05-500"), QStringLiteral("Piaseczno"),
                           QStringLiteral("Puławska"), QStringLiteral("42"), gen.regonNumber(), 0,
                           0);
                // This partner has every address field empty, and no partner among ids 1 to 3 gets
                // coordinate attributes.
                addPartner(3, uniqueCode(QStringLiteral("BEZADRESU")),
                           QStringLiteral("Odbiorca bez adresu"), empty, empty, empty, empty, empty,
                           1, 0);
                // All three fixed partners count as lacking coordinates.
                summary.withoutCoordinates += 3;
            }

            // Groups and branches come from a generator of their own, so the
            // rest of the data stays as it was for a seed.
            std::mt19937 fieldRng(options.seed ^ 0x5bd1e995u);
            // First decides emptiness with probability emptyShare (returning a null string), then
            // draws a weighted value.
            auto pickField = [&](const std::vector<const char *> &values, double emptyShare) {
                if (std::uniform_real_distribution<double>(0, 1)(fieldRng) < emptyShare)
                    return QString();
                // Earlier values are more common (weights n, n-1, ..., 1).
                const int n = int(values.size());
                // With n = 6 there are 21 tickets, 0 to 20: tickets 0 to 5 give the first value
                // (6/21), 6 to 10 the second (5/21), down to ticket 20 alone for the last (1/21).
                int ticket = std::uniform_int_distribution<int>(0, n * (n + 1) / 2 - 1)(fieldRng);
                for (int k = 0; k < n; ++k) {
                    ticket -= n - k;
                    if (ticket < 0)
                        return QString::fromUtf8(values[k]);
                }
                // Reached only if the ticket walk runs out.
                return QString::fromUtf8(values.back());
            };
            static const std::vector<const char *> groups = {"HURT",   "DETAL",   "SIEĆ",
                                                             "SERWIS", "EKSPORT", "PUBLICZNI"};
            static const std::vector<const char *> branches = {
                "Handel hurtowy", "Budownictwo",     "Handel detaliczny", "Transport",
                "Produkcja",      "Gastronomia",     "Usługi IT",         "Motoryzacja",
                "Rolnictwo",      "Ochrona zdrowia", "Edukacja",          "Energetyka",
                "Finanse"};

            for (int i = 0; i < ordinary; ++i) {
                // Ids continue after the three fixed partners, so ordinary index 0 is id 4.
                const int id = i + 4;
                const Town &t = gen.town();
                const auto [name, stem] = gen.company();
                // Half the codes have their Polish letters stripped; uniqueCode() counts the
                // stripped and unstripped forms of a stem as different bases.
                const QString code = uniqueCode(gen.chance(0.5) ? plainLetters(stem) : stem);
                // kind 0 to 64 gives a customer only (65%), 65 to 89 a competitor only (25%) and
                // 90 to 99 both (10%).
                const int kind = gen.uniform(0, 99);
                const int customer = kind < 65 || kind >= 90 ? 1 : 0;
                const int competitor = kind >= 65 ? 1 : 0;
                // These are town centres; each coordinate written below jitters around them.
                const double lat = t.lat;
                const double lon = t.lon;
                // The REGON chance is drawn even for partners whose REGON is replaced below, so
                // every partner uses the same number of draws up to this point.
                QString regon = gen.chance(0.8) ? gen.regonNumber() : empty;
                if (regonSet.contains(i)) {
                    // Coordinates typed into the REGON field, in the forms users typed them.
                    const QString n = gen.coordinate(lat, 0.02);
                    const QString e = gen.coordinate(lon, 0.03);
                    // Formats rotate over REGON-coded partners: the first gets "N52.23 E21.01",
                    // the second "n52.23,e21.01", the third "N52.23;E21.01", then the cycle
                    // repeats.
                    switch (summary.regon % 3) {
                    case 0:
                        regon = QStringLiteral("N%1 E%2").arg(n, e);
                        break;
                    case 1:
                        regon = QStringLiteral("n%1,e%2").arg(n, e);
                        break;
                    default:
                        regon = QStringLiteral("N%1;E%2").arg(n, e);
                        break;
                    }
                    ++summary.regon;
                }
                // The group is empty for about 10% of partners; the other draws come from the
                // weighted group list.
                addPartner(id, code, name, QString::fromLatin1(gen.pick(t.postalCodes)),
                           QString::fromUtf8(t.name), QString::fromUtf8(gen.pick(t.streets)),
                           gen.houseNumber(), regon, customer, competitor, pickField(groups, 0.1));
                // Branch is absent for about 15% of partners; only a non-empty one produces a
                // BRANZA attribute row.
                const QString branch = pickField(branches, 0.15);
                if (!branch.isEmpty())
                    addAttribute(branza, id, branch);
                // Current coordinates jitter up to 0.03 and 0.045 degrees, wider than the REGON
                // ones; in a fresh build every ordinary partner is counted as without coordinates.
                if (!options.fresh && !withoutSet.contains(i)) {
                    addAttribute(kvxN, id, gen.coordinate(lat, 0.03));
                    addAttribute(kvxE, id, gen.coordinate(lon, 0.045));
                    ++summary.withCoordinates;
                } else {
                    ++summary.withoutCoordinates;
                }
                // Legacy values use four decimals and are independent of the current coordinates;
                // they are counted in summary.legacy only, not in the with/without counts.
                if (legacySet.contains(i)) {
                    addAttribute(legacyN, id, QString::number(lat + gen.real(-0.03, 0.03), 'f', 4));
                    addAttribute(legacyE, id,
                                 QString::number(lon + gen.real(-0.045, 0.045), 'f', 4));
                    ++summary.legacy;
                }
            }
            // A failed commit throws into the catch block below, which deletes the file.
            if (!database.commit())
                throw DatabaseError(database.lastError().text());
            // The partner count is set only once the commit has succeeded.
            summary.partners = options.partners;
        } catch (...) {
            // Cleanup order matters: close, drop this handle, remove the named connection and
            // delete the file, then rethrow the original exception unchanged.
            database.close();
            database = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            QFile::remove(path);
            throw;
        }
        database.close();
    }
    // Runs after the handle's scope has ended, so no handle to the connection remains when it is
    // removed.
    QSqlDatabase::removeDatabase(connectionName);
    return summary;
}

} // namespace db::demo
