#include "plot/PlotText.h"

#include "db/Statements.h"
#include "map/ScriptText.h"

#include <stdexcept>

namespace plot
{

const HomeOffice &homeOffice()
{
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

QString withoutApostrophes(QString s)
{
    return s.remove(QLatin1Char('\''));
}

QString withoutQuotes(QString s)
{
    s.remove(QLatin1Char('\''));
    s.remove(QLatin1Char('"'));
    return s;
}

} // namespace

db::Statement plotQuery(const QString &mode, const QString &contractorId, const HomeOffice &office)
{
    db::Statement st;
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
    for (const char *line : kindLines) {
        st.tsql << QString::fromLatin1(line);
        st.sqlite << QString::fromLatin1(line);
    }

    // The two coordinate sub-selects come from the statement catalogue.
    const db::Statement n = db::sql::topOneSubSelectN();
    const db::Statement e = db::sql::topOneSubSelectE();
    st.tsql << n.tsql << e.tsql;
    st.sqlite << n.sqlite << e.sqlite;

    const QString from = QStringLiteral(" from cdn.kontrahenci                   ");
    const QString kinds = QStringLiteral(
        " where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1) and knt_kntid<>1  ");
    st.tsql << from << kinds
            << QStringLiteral(" and '\"'+knt_kodpocztowy+', '+KnT_Ulica+', '+KnT_Miasto+'\"' "
                              "<>'\", , \"' ");
    st.sqlite << from << kinds
              << QStringLiteral(" and '\"'||knt_kodpocztowy||', '||KnT_Ulica||', '||KnT_Miasto||"
                                "'\"' <>'\", , \"' ");

    if (mode == QLatin1String("1")) {
        bool ok = false;
        const qlonglong id = contractorId.trimmed().toLongLong(&ok);
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("Nieprawidłowy identyfikator kontrahenta: \"%1\"")
                    .arg(contractorId)
                    .toStdString());
        st.tsql << QStringLiteral(" and knt_kntid=?");
        st.sqlite << QStringLiteral(" and knt_kntid=?");
        st.values << id;
    }
    st.tsql << QStringLiteral(" order by lp,knt_kod ");
    st.sqlite << QStringLiteral(" order by lp,knt_kod ");
    return st;
}

QString address(const PlotRow &row, AddressForm form)
{
    const QString q = QStringLiteral("\"");
    const QString sep = QStringLiteral(", ");
    switch (form) {
    case AddressForm::Full:
        return withoutApostrophes(q + row.postal + sep + row.street + sep + row.city + q);
    case AddressForm::City:
        return withoutApostrophes(q + row.postal + sep + row.city + q);
    case AddressForm::Postal:
        break;
    }
    return withoutApostrophes(q + row.postal + q);
}

QString addressSent(const PlotRow &row, AddressForm form)
{
    QString a = address(row, form);
    a.replace(QLatin1Char('\r'), QLatin1Char(' '));
    a.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return a;
}

QString description(const PlotRow &row)
{
    const QString br = QStringLiteral("<BR>");
    auto text = [](const QString &s) { return withoutQuotes(s).toHtmlEscaped(); };
    return QStringLiteral("Kontrahent:") + br + text(row.acronym) + br + text(row.city) +
           QLatin1Char(' ') + text(row.postal) + br + text(row.street);
}

QString codeAddress3Call(const PlotRow &row, const QString &color)
{
    return webmap::codeAddress3Call(addressSent(row, AddressForm::Full), description(row),
                                    row.latitude, row.longitude, row.icon, color);
}

QString codeAddress2Call(const PlotRow &row, int attempt, const QString &color)
{
    const auto form = static_cast<AddressForm>(qBound(1, attempt, 3));
    return webmap::codeAddress2Call(addressSent(row, form), description(row), row.icon, color);
}

QString logLine(LogEvent event, int attempt, const PlotRow &row)
{
    QString head;
    switch (event) {
    case LogEvent::Current:
        head = QStringLiteral("AKTUALNY(");
        break;
    case LogEvent::Found:
        head = QStringLiteral("NOWY(");
        break;
    case LogEvent::NotFound:
        head = QStringLiteral("BŁAD(");
        break;
    }
    if (event != LogEvent::Current) {
        if (attempt == 2)
            head.prepend(QStringLiteral("- "));
        else if (attempt == 3)
            head.prepend(QStringLiteral("-- "));
    }
    return head + row.code + QStringLiteral("): ") + address(row, AddressForm::Full);
}

Answer parseAnswer(const QString &text)
{
    Answer a;
    if (text.isEmpty() || text.left(5) == QLatin1String("ERROR"))
        return a;
    const int colon = text.indexOf(QLatin1Char(':'));
    // The page writes "latitude:longitude"; anything else is no answer to
    // store, however it came into the field.
    if (colon <= 0 || colon == text.size() - 1)
        return a;
    a.found = true;
    a.latitude = text.left(colon).left(14);
    a.longitude = text.mid(colon + 1).left(14);
    return a;
}

} // namespace plot
