/*
 * Builds the program's SQL as Statement values, with T-SQL and SQLite lines kept side by side.
 * They cover the partner table cdn.kontrahenci, the attribute definitions in cdn.defatrybuty and
 * the partner attribute values in cdn.kntatrybuty, where coordinates are stored as text under the
 * codes KVX_N and KVX_E, with legacy codes N and E. Ids passed as text are parsed into integers
 * and bound to "?" placeholders together with coordinate texts. Only fixed literals and the
 * home-office texts are written into the SQL itself. Statements that differ by concatenation, row
 * limiting, lock hints or savepoint syntax get two texts; the rest share one list through same().
 */
#include "db/Statements.h"

#include <stdexcept>

#include "db/DbError.h"

namespace db::sql
{

namespace
{

// The partner id of a one-partner query, as the value bound for it; throws
// std::invalid_argument for an id that is not a whole number.
qlonglong contractorIdValue(const QString &contractorId)
{
    // The text is trimmed first, so " 42 " gives 42, while "4x" throws std::invalid_argument
    // rather than DatabaseError.
    bool ok = false;
    const qlonglong id = contractorId.trimmed().toLongLong(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("Nieprawidłowy identyfikator kontrahenta: \"%1\"")
                .arg(contractorId)
                .toStdString());
    return id;
}

// Both dialects receive the same lines.
Statement same(const QStringList &lines, const QVariantList &values = {})
{
    return Statement{lines, lines, values};
}

// One VALUES row of the definition insert; `last` ends the list.
QString definitionRow(const QString &code, const QString &importRowId, const QString &name,
                      const QString &now, bool last)
{
    // %3 fills both DeA_TS_Zal and DeA_TS_Mod with the caller's timestamp expression, which is
    // written unquoted. The 24 values line up with the 24 listed columns, and each row is followed
    // by a comma unless it is the last.
    return QStringLiteral(
               "           (2,'%1',1,0,0,0,0,0,0,0,0,NULL,NULL,NULL,'%2',1,1,%3,1,1,1,%3,'%4',0)")
               .arg(code, importRowId, now, name) +
           (last ? QStringLiteral("   ") : QStringLiteral(", "));
}

const QString kKnaColumns = QStringLiteral(
    "KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_CzyKopiowac,KnA_CzyKod,KnA_CzyPrzenosic,"
    "KnA_CzyDrukowac,KnA_CzyKopiowacDoVAT,KnA_WartoscTxt");
const QString kKnaBracketedColumns =
    QStringLiteral("[KnA_DeAId],[KnA_PodmiotTyp],[KnA_PodmiotId],[KnA_CzyKopiowac],[KnA_CzyKod],"
                   "[KnA_CzyPrzenosic],[KnA_CzyDrukowac],[KnA_CzyKopiowacDoVAT],[KnA_WartoscTxt]");
const QString kKnaValueFourthColumns = QStringLiteral(
    "KnA_DeAId,KnA_PodmiotTyp,KnA_PodmiotId,KnA_WartoscTxt,KnA_CzyKopiowac,KnA_CzyKod,"
    "KnA_CzyPrzenosic,KnA_CzyDrukowac,KnA_CzyKopiowacDoVAT");

} // namespace

// Parsed as in contractorIdValue, but a bad id throws DatabaseError, and the result is a QVariant
// holding a qlonglong ("17" gives 17).
QVariant idValue(const QString &id)
{
    bool ok = false;
    const qlonglong value = id.trimmed().toLongLong(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("Nieprawidłowy identyfikator: '%1'").arg(id));
    return QVariant(value);
}

// Returns one row whose idN and idE are null when no definition has that code.
Statement attributeIdQuery()
{
    return same(
        {QStringLiteral("select  "),
         QStringLiteral("(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_N') \"idN\" , "),
         QStringLiteral(
             "(select dea_deaid from cdn.defatrybuty where dea_kod='KVX_E') \"idE\"  ")});
}

// Only the requested codes get rows. With both, the KVX_N row ends with a comma and the KVX_E row
// closes the list; with latitude alone, KVX_N is last. At least one must be requested, or VALUES
// has no rows. The id query follows so the new ids can be read back.
Batch attributeDefinitionInsert(bool latitude, bool longitude)
{
    const QStringList columns = {
        QStringLiteral(
            "           ([DeA_Typ],[DeA_Kod],[DeA_Format],[DeA_Zalezny],[DeA_CzyKopiowacFA],"
            "[DeA_CzyKopiowacDoVAT],[DeA_CzyKod]  "),
        QStringLiteral(
            "           ,[DeA_CzyPrzenosic],[DeA_CzyDrukowac],[DeA_CzyPrzenosicNaDostawy],"
            "[DeA_CzyObowiazkowyDostawy],[DeA_ESklep]  "),
        QStringLiteral(
            "           ,[DeA_TS_Export],[DeA_ImportAppId],[DeA_ImportRowId],[DeA_OpeZalID],"
            "[DeA_StaZalId],[DeA_TS_Zal],[DeA_OpeModID]  "),
        QStringLiteral(
            "           ,[DeA_StaModId],[DeA_JezykId],[DeA_TS_Mod],[DeA_Nazwa],[DeA_AnalizyBI])  "),
        QStringLiteral("     VALUES        ")};
    auto rows = [&](const QString &now) {
        QStringList lines;
        if (latitude)
            lines << definitionRow(QStringLiteral("KVX_N"),
                                   QStringLiteral("9F2086CB-972B-43AZ-B97C-D163F75E2994"),
                                   QStringLiteral("Szerokość geograficzna"), now, !longitude);
        if (longitude)
            lines << definitionRow(QStringLiteral("KVX_E"),
                                   QStringLiteral("10B08434-82BE-4D5Z-894C-615C023D4CE6"),
                                   QStringLiteral("Długość geograficzna"), now, true);
        return lines;
    };
    Statement insert;
    // T-SQL takes GETDATE(); SQLite takes the local time from datetime('now','localtime').
    insert.tsql = QStringList{QStringLiteral(" INSERT INTO [CDN].[DefAtrybuty] ")} + columns +
                  rows(QStringLiteral("GETDATE()"));
    insert.sqlite = QStringList{QStringLiteral(" INSERT INTO cdn.defatrybuty ")} + columns +
                    rows(QStringLiteral("datetime('now','localtime')"));
    return Batch{insert, attributeIdQuery()};
}

namespace
{
// The "top 1" coordinate sub-select for one code; the blanks that end its
// lines differ between the two codes and are part of the texts.
Statement topOneSubSelect(const QString &code, const QString &firstEnd, const QString &joinEnd,
                          const QString &lastEnd)
{
    // T-SQL joins the definition and takes top 1; SQLite filters through IN on the definitions and
    // takes limit 1. Either way each partner gets at most one value, chosen without an order, in a
    // column named after the code.
    Statement s;
    s.tsql = QStringList{
        QStringLiteral(" (select top 1 kna_wartosctxt from cdn.kntatrybuty") + firstEnd,
        QStringLiteral(" join cdn.defatrybuty on dea_kod = '%1' and dea_deaid = kna_deaid")
                .arg(code) +
            joinEnd,
        QStringLiteral(" where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"%1\"").arg(code) +
            lastEnd};
    s.sqlite = QStringList{
        QStringLiteral(" (select kna_wartosctxt from cdn.kntatrybuty") + firstEnd,
        QStringLiteral(" where kna_deaid in (select dea_deaid from cdn.defatrybuty where "
                       "dea_kod = '%1')")
                .arg(code) +
            joinEnd,
        QStringLiteral(" and kna_podmiotid=knt_kntid and kna_podmiottyp=1 limit 1) \"%1\"")
                .arg(code) +
            lastEnd};
    return s;
}
} // namespace

Statement topOneSubSelectN()
{
    // Only the N sub-select's last line ends with a comma, so the E sub-select can follow it in a
    // select list.
    return topOneSubSelect(QStringLiteral("KVX_N"), QStringLiteral("   "), QStringLiteral("    "),
                           QStringLiteral(",  "));
}

Statement topOneSubSelectE()
{
    return topOneSubSelect(QStringLiteral("KVX_E"), QStringLiteral(" "), QStringLiteral("   "),
                           QStringLiteral("  "));
}

Statement plainSubSelectN()
{
    // Reads the legacy N value; its trailing comma lets plainSubSelectE follow.
    return same({QStringLiteral("(select kna_wartosctxt from cdn.kntatrybuty"),
                 QStringLiteral("join cdn.defatrybuty on dea_kod = 'N' and dea_deaid = kna_deaid "),
                 QStringLiteral("where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"N\",")});
}

Statement plainSubSelectE()
{
    return same({QStringLiteral("(select kna_wartosctxt from cdn.kntatrybuty"),
                 QStringLiteral("join cdn.defatrybuty on dea_kod = 'E' and dea_deaid = kna_deaid "),
                 QStringLiteral("where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"E\"")});
}

Statement legacyPartnerQuery()
{
    // The T-SQL lines serve both dialects because these sub-selects have one text.
    const QStringList subSelects = plainSubSelectN().tsql + plainSubSelectE().tsql;
    const QStringList tail = {
        QStringLiteral("from cdn.kontrahenci"),
        QStringLiteral("where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)")};
    const QString second = QStringLiteral("Knt_Rodzaj_Odbiorca , Knt_Rodzaj_Konkurencja,");
    Statement s;
    s.tsql = QStringList{QStringLiteral(
                             "select knt_kntid \"ID\",knt_miasto,knt_kod \"NAZWA\","
                             "rtrim(ltrim(knt_miasto+' '+knt_ulica+' '+knt_nrdomu)) \"ADRES\", "),
                         second} +
             subSelects + tail;
    s.sqlite =
        QStringList{
            QStringLiteral("select knt_kntid \"ID\",knt_miasto,knt_kod \"NAZWA\","
                           "rtrim(ltrim(knt_miasto||' '||knt_ulica||' '||knt_nrdomu)) \"ADRES\", "),
            second} +
        subSelects + tail;
    return s;
}

Batch plainCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                            const QString &partnerId, const QString &latitude,
                            const QString &longitude)
{
    // Binds the definition id, the partner id and the coordinate text, in that order. The fixed 1
    // is KnA_PodmiotTyp, the partner type every query here filters on, followed by zeros for the
    // five flags. T-SQL accepts INSERT without INTO; SQLite needs it.
    auto row = [&](const QString &id, const QString &value) {
        const QString rest =
            QStringLiteral(" cdn.kntatrybuty (%1) values (?,1,?,0,0,0,0,0,?) ").arg(kKnaColumns);
        return Statement{{QStringLiteral(" insert") + rest},
                         {QStringLiteral(" insert into") + rest},
                         {idValue(id), idValue(partnerId), value}};
    };
    return Batch{row(attrIdN, latitude), row(attrIdE, longitude)};
}

Statement partnerCoordinateRowsQuery(const QString &attrIdN, const QString &attrIdE,
                                     const QString &partnerId)
{
    // Returns every row of one partner under either definition, N or E.
    return same({QStringLiteral(
                    " SELECT * FROM cdn.kntatrybuty where kna_deaid in (?,?) and kna_podmiotid = ?"
                    " and kna_podmiottyp=1")},
                {idValue(attrIdN), idValue(attrIdE), idValue(partnerId)});
}

Statement partnerCoordinateRowsLocked(const QString &attrIdN, const QString &attrIdE,
                                      const QString &partnerId)
{
    // SQLite locks the whole file at the first write; a writer that came
    // between the read and the write makes the transaction fail.
    return {{QStringLiteral(" SELECT * FROM cdn.kntatrybuty WITH (UPDLOCK, HOLDLOCK) where "
                            "kna_deaid in (?,?) and kna_podmiotid = ? and kna_podmiottyp=1")},
            {QStringLiteral(" SELECT * FROM cdn.kntatrybuty where kna_deaid in (?,?) and "
                            "kna_podmiotid = ? and kna_podmiottyp=1")},
            {idValue(attrIdN), idValue(attrIdE), idValue(partnerId)}};
}

Batch bracketedCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                                const QString &partnerId, const QString &latitude,
                                const QString &longitude)
{
    const QString columns = QStringLiteral(" cdn.kntatrybuty (%1) ").arg(kKnaBracketedColumns);
    // Bindings are the same as in plainCoordinateInsert, written with bracketed column names over
    // two lines.
    Statement n{
        {QStringLiteral(" insert") + columns, QStringLiteral(" values (?,1,?,0,0,0,0,0,?) ")},
        {QStringLiteral(" insert into") + columns, QStringLiteral(" values (?,1,?,0,0,0,0,0,?) ")},
        {idValue(attrIdN), idValue(partnerId), latitude}};
    Statement e{{QStringLiteral(" insert") + columns + QLatin1Char(' '),
                 QStringLiteral(" values  (?,1,?,0,0,0,0,0,?) ")},
                {QStringLiteral(" insert into") + columns + QLatin1Char(' '),
                 QStringLiteral(" values  (?,1,?,0,0,0,0,0,?) ")},
                {idValue(attrIdE), idValue(partnerId), longitude}};
    return Batch{n, e};
}

Batch coordinateUpdate(const QString &attrIdN, const QString &attrIdE, const QString &partnerId,
                       const QString &latitude, const QString &longitude)
{
    // Every row of the partner under the definition is updated. The value is bound first because
    // its placeholder comes first.
    const QStringList line = {QStringLiteral(
        " update cdn.kntatrybuty set kna_wartosctxt=? where kna_deaid=? and kna_podmiotid = ?"
        " and kna_podmiottyp=1")};
    return Batch{same(line, {latitude, idValue(attrIdN), idValue(partnerId)}),
                 same(line, {longitude, idValue(attrIdE), idValue(partnerId)})};
}

Batch valueFourthCoordinateInsert(const QString &attrIdN, const QString &attrIdE,
                                  const QString &partnerId, const QString &latitude,
                                  const QString &longitude)
{
    auto row = [&](const QString &id, const QString &value) {
        // KnA_WartoscTxt is the fourth column here, so the text fills the third placeholder and
        // the five flags follow as zeros.
        const QString rest = QStringLiteral(" cdn.kntatrybuty (%1) values (?,1,?,?,0,0,0,0,0) ")
                                 .arg(kKnaValueFourthColumns);
        return Statement{{QStringLiteral(" insert") + rest},
                         {QStringLiteral(" insert into") + rest},
                         {idValue(id), idValue(partnerId), value}};
    };
    return Batch{row(attrIdN, latitude), row(attrIdE, longitude)};
}

const HomeOffice &homeOffice()
{
    // These texts are written between single quotes in plotQuery's SQL, not bound.
    static const HomeOffice office{
        QStringLiteral("KVX Systemy Informatyczne Sp. z o.o."),
        QStringLiteral("31-154"),
        QStringLiteral("ul. Pawia 9"),
        QStringLiteral("Kraków"),
        QStringLiteral("50.068260"),
        QStringLiteral("19.945101"),
    };
    return office;
}

namespace
{

// Lines of the partner part of the query that both dialects share.
const char *const kindLines[] = {
    " ,Knt_Rodzaj_Odbiorca , Knt_Rodzaj_Konkurencja,  ",
    " case when ((Knt_Rodzaj_Odbiorca=1) and (Knt_Rodzaj_Konkurencja=1)) then 2   ",
    " when (Knt_Rodzaj_Odbiorca=1) then 0   ",
    " when (Knt_Rodzaj_Konkurencja=1) then 1 else 0 end as ikona,  ",
};

QStringList officeLines(const HomeOffice &o)
{
    // Builds the office row with lp 1, ID 0, zeros for both kind columns and ikona 3. Its
    // coordinates are named KVX_N and KVX_E like the partners' sub-selects, so all 12 columns of
    // the union line up.
    return {
        QStringLiteral(" select 1 as lp,0 \"ID\",'KVX' knt_kod,'(KVX) ") + o.name +
            QStringLiteral("' as knT_akronim, '") + o.postalCode +
            QStringLiteral("' as KnT_KodP,'") + o.street + QStringLiteral("' as KnT_Ulica,'") +
            o.city + QStringLiteral("' KnT_Miasto "),
        QStringLiteral(" ,0 , 0,  "),
        QStringLiteral(" 3 as ikona,  "),
        QStringLiteral(" '") + o.latitude + QStringLiteral("' \"KVX_N\",  "),
        QStringLiteral(" '") + o.longitude + QStringLiteral("' \"KVX_E\"  "),
        QStringLiteral(" union  "),
    };
}

} // namespace

Statement plotQuery(const QString &mode, const QString &contractorId, const HomeOffice &office)
{
    Statement st;
    st.tsql = officeLines(office);
    st.sqlite = officeLines(office);
    // The office row and the partner rows never coincide (lp differs), so the
    // embedded engine is spared the search for duplicates.
    st.sqlite.last() = QStringLiteral(" union all  ");

    st.tsql << QStringLiteral(
        " select 2 as lp,knt_kntid \"ID\",knt_kod,'('+knt_kod+') '+knt_nazwa1 as knT_akronim, "
        "knt_kodpocztowy as KnT_KodP,Knt_Ulica +' '+ Knt_NrDomu as KnT_Ulica,KnT_Miasto ");
    st.sqlite << QStringLiteral(
        " select 2 as lp,knt_kntid \"ID\",knt_kod,'('||knt_kod||') '||knt_nazwa1 as knT_akronim, "
        "knt_kodpocztowy as KnT_KodP,Knt_Ulica ||' '|| Knt_NrDomu as KnT_Ulica,KnT_Miasto ");
    // Sets ikona to 2 for a partner that is both customer and competitor, 1 for a competitor only,
    // and 0 otherwise.
    for (const char *line : kindLines) {
        st.tsql << QString::fromLatin1(line);
        st.sqlite << QString::fromLatin1(line);
    }

    // The two coordinate sub-selects come from the statement catalogue.
    const Statement n = topOneSubSelectN();
    const Statement e = topOneSubSelectE();
    st.tsql << n.tsql << e.tsql;
    st.sqlite << n.sqlite << e.sqlite;

    const QString from = QStringLiteral(" from cdn.kontrahenci                   ");
    // Partner 1 is always left out.
    const QString kinds = QStringLiteral(
        " where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1) and knt_kntid<>1  ");
    // Builds '"' + postal code + ', ' + street + ', ' + town + '"' and drops partners whose result
    // is '", , "', all three empty. A NULL in any part makes the whole text NULL, so the
    // comparison is unknown and the partner is dropped as well.
    st.tsql << from << kinds
            << QStringLiteral(" and '\"'+knt_kodpocztowy+', '+KnT_Ulica+', '+KnT_Miasto+'\"' "
                              "<>'\", , \"' ");
    st.sqlite << from << kinds
              << QStringLiteral(" and '\"'||knt_kodpocztowy||', '||KnT_Ulica||', '||KnT_Miasto||"
                                "'\"' <>'\", , \"' ");

    // Mode "1" limits the query to one partner, whose parsed id is bound; any other mode lists
    // all.
    if (mode == QLatin1String("1")) {
        st.tsql << QStringLiteral(" and knt_kntid=?");
        st.sqlite << QStringLiteral(" and knt_kntid=?");
        st.values << contractorIdValue(contractorId);
    }
    // lp puts the office row first, then partners by code.
    st.tsql << QStringLiteral(" order by lp,knt_kod ");
    st.sqlite << QStringLiteral(" order by lp,knt_kod ");
    return st;
}

Statement toolsPartnerQuery(const QString &partnerId)
{
    // Reads one partner's code, name and coordinates; partner 1 is not excluded here.
    const QString head = QStringLiteral("select knt_kod \"NAZWA\", knt_nazwa1 \"NAZWA1\",");
    const QStringList tail = {QStringLiteral("from cdn.kontrahenci"),
                              QStringLiteral("where knt_kntid = ?")};
    Statement s;
    s.tsql = QStringList{head} + topOneSubSelectN().tsql + topOneSubSelectE().tsql + tail;
    s.sqlite = QStringList{head} + topOneSubSelectN().sqlite + topOneSubSelectE().sqlite + tail;
    s.values = {idValue(partnerId)};
    return s;
}

Statement noAddressQuery(const QString &mode, const QString &contractorId)
{
    Statement st;
    st.tsql << QStringLiteral(
        "select knt_kntid,knt_kod,'('+knt_kod+') '+knt_nazwa1 as knT_akronim from cdn.kontrahenci");
    st.sqlite << QStringLiteral("select knt_kntid,knt_kod,'('||knt_kod||') '||knt_nazwa1 as "
                                "knT_akronim from cdn.kontrahenci");
    const QString kinds = QStringLiteral(
        "where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1) and knt_kntid<>1");
    // coalesce turns a NULL address into the empty marker. This lists exactly the partners
    // plotQuery drops for their address: all three parts empty, or any part NULL.
    st.tsql << kinds
            << QStringLiteral("and coalesce('\"'+knt_kodpocztowy+', '+KnT_Ulica+', '+KnT_Miasto+"
                              "'\"', '\", , \"')='\", , \"'");
    st.sqlite << kinds
              << QStringLiteral("and coalesce('\"'||knt_kodpocztowy||', '||KnT_Ulica||', '||"
                                "KnT_Miasto||'\"', '\", , \"')='\", , \"'");
    if (mode == QLatin1String("1")) {
        st.tsql << QStringLiteral("and knt_kntid=?");
        st.sqlite << QStringLiteral("and knt_kntid=?");
        st.values << contractorIdValue(contractorId);
    }
    st.tsql << QStringLiteral("order by knt_kod");
    st.sqlite << QStringLiteral("order by knt_kod");
    return st;
}

Statement partnerAddressQuery()
{
    // Returns the raw address parts of every customer or competitor, partner 1 included.
    const QStringList lines{
        QStringLiteral("select knt_kntid,knt_kodpocztowy,knt_miasto,knt_ulica,knt_nrdomu"),
        QStringLiteral("from cdn.kontrahenci"),
        QStringLiteral("where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)"),
    };
    return Statement{lines, lines, {}};
}

Statement finderQuery()
{
    const QStringList lines{
        QStringLiteral("select knt_kntid,knt_kod,knt_nazwa1"),
        QStringLiteral("from cdn.kontrahenci"),
        QStringLiteral("where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)"),
    };
    return Statement{lines, lines, {}};
}

Statement routeStopQuery()
{
    Statement st;
    st.tsql << QStringLiteral(
        "select knt_kntid \"ID\",knt_kod \"KOD\",knt_nazwa1 \"NAZWA\",knt_kodpocztowy \"KODP\","
        "Knt_Ulica+' '+Knt_NrDomu \"ULICA\",KnT_Miasto \"MIASTO\",");
    st.sqlite << QStringLiteral(
        "select knt_kntid \"ID\",knt_kod \"KOD\",knt_nazwa1 \"NAZWA\",knt_kodpocztowy \"KODP\","
        "Knt_Ulica||' '||Knt_NrDomu \"ULICA\",KnT_Miasto \"MIASTO\",");
    const Statement n = topOneSubSelectN();
    const Statement e = topOneSubSelectE();
    st.tsql << n.tsql << e.tsql;
    st.sqlite << n.sqlite << e.sqlite;
    // Partner 1 is left out, as in the plot.
    const QStringList rest{
        QStringLiteral(" from cdn.kontrahenci"),
        QStringLiteral(
            " where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1) and knt_kntid<>1"),
        QStringLiteral(" order by knt_kod")};
    st.tsql << rest;
    st.sqlite << rest;
    return st;
}

Statement regonQuery()
{
    // LIKE '%N%E%' keeps REGON texts that contain an N with an E somewhere after it.
    const QStringList rest = {
        QStringLiteral(",(select kna_wartosctxt from cdn.kntatrybuty"),
        QStringLiteral("join cdn.defatrybuty on dea_kod = 'N' and dea_deaid = kna_deaid"),
        QStringLiteral("where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"N\","),
        QStringLiteral("(select kna_wartosctxt from cdn.kntatrybuty"),
        QStringLiteral("join cdn.defatrybuty on dea_kod = 'E' and dea_deaid = kna_deaid"),
        QStringLiteral("where kna_podmiotid=knt_kntid and kna_podmiottyp=1) \"E\""),
        QStringLiteral("from cdn.kontrahenci where knt_regon<>'' and knt_regon  like '%N%E%'")};
    Statement s;
    s.tsql =
        QStringList{QString(), QStringLiteral("select  knt_kntid \"ID\",knt_kod \"NAZWA\","
                                              "knt_miasto+' '+knt_ulica+' '+knt_nrdomu \"ADRES\","
                                              "knt_regon \"regon\"")} +
        rest;
    s.sqlite = QStringList{QString(),
                           QStringLiteral("select  knt_kntid \"ID\",knt_kod \"NAZWA\","
                                          "knt_miasto||' '||knt_ulica||' '||knt_nrdomu \"ADRES\","
                                          "knt_regon \"regon\"")} +
               rest;
    return s;
}

Statement coordinateValueRestore(qlonglong rowId, const QString &value)
{
    // A null value binds as a null of string type, setting the column to NULL; the row is chosen
    // by its own key, kna_knaid.
    return same({QStringLiteral(" update cdn.kntatrybuty set kna_wartosctxt=? where kna_knaid=?")},
                {value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value),
                 QVariant(rowId)});
}

Statement coordinateRowsDelete(const QString &attrId, const QString &partnerId)
{
    // Removes all of the partner's rows for one definition.
    return same(
        {QStringLiteral(" delete from cdn.kntatrybuty where kna_deaid=? and kna_podmiotid = ?"
                        " and kna_podmiottyp=1")},
        {idValue(attrId), idValue(partnerId)});
}

Statement coordinateSavepoint()
{
    // T-SQL marks a savepoint with SAVE TRANSACTION; SQLite uses SAVEPOINT.
    return Statement{{QStringLiteral("save transaction kvx_partner")},
                     {QStringLiteral("savepoint kvx_partner")},
                     {}};
}

Statement coordinateSavepointRollback()
{
    // On SQLite, ROLLBACK TO keeps the savepoint open, so a release still follows.
    return Statement{{QStringLiteral("rollback transaction kvx_partner")},
                     {QStringLiteral("rollback to savepoint kvx_partner")},
                     {}};
}

Statement coordinateSavepointRelease()
{
    // The T-SQL side has no lines, because T-SQL has no savepoint release.
    return Statement{{}, {QStringLiteral("release savepoint kvx_partner")}, {}};
}

namespace
{
// Definitions of partner attributes, as the program makes its own.
constexpr int kPartnerAttributeKind = 2;
constexpr int kTextFormat = 1;

const QString kCustomersAndCompetitors =
    QStringLiteral("where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)");
} // namespace

Statement textAttributeDefinitionsQuery()
{
    // Both dialects read the same text.
    return same({QStringLiteral("select dea_deaid, dea_kod, dea_nazwa from cdn.defatrybuty"),
                 QStringLiteral("where dea_typ = ? and dea_format = ? and dea_kod not in (?, ?, "
                                "?, ?)"),
                 QStringLiteral("order by dea_nazwa, dea_kod")},
                {kPartnerAttributeKind, kTextFormat, QStringLiteral("KVX_N"),
                 QStringLiteral("KVX_E"), QStringLiteral("N"), QStringLiteral("E")});
}

Statement attributeValuesQuery(const QString &definitionId)
{
    // Ordered by partner and then by row key, so each partner's values come together.
    return same({QStringLiteral("select kna_podmiotid, kna_wartosctxt from cdn.kntatrybuty"),
                 QStringLiteral("where kna_deaid = ? and kna_podmiottyp = 1"),
                 QStringLiteral("order by kna_podmiotid, kna_knaid")},
                {idValue(definitionId)});
}

Statement partnerGroupsQuery()
{
    // Covers every customer or competitor, partner 1 included.
    return same({QStringLiteral("select knt_kntid, knt_grupa from cdn.kontrahenci"),
                 kCustomersAndCompetitors});
}

Statement partnerCitiesQuery()
{
    return same({QStringLiteral("select knt_kntid, knt_miasto from cdn.kontrahenci"),
                 kCustomersAndCompetitors});
}

Statement partnerAddressQuery(const QString &partnerId)
{
    // The street and house number are joined with + on T-SQL and || on SQLite.
    return Statement{
        {QStringLiteral("select knt_kodpocztowy as KnT_KodP,Knt_Ulica +' '+ Knt_NrDomu "
                        "as KnT_Ulica,KnT_Miasto from cdn.kontrahenci where "
                        "knt_kntid = ?")},
        {QStringLiteral("select knt_kodpocztowy as KnT_KodP,Knt_Ulica ||' '|| "
                        "Knt_NrDomu as KnT_Ulica,KnT_Miasto from cdn.kontrahenci "
                        "where knt_kntid = ?")},
        {idValue(partnerId)}};
}

} // namespace db::sql
