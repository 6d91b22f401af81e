/*
 * Reads the partners from the company database through the plot query and passes them, with the
 * store's records and kept list, to the doubtful-position check. The findings are then turned into
 * CSV rows below a header row.
 */
#include "review/ReviewScan.h"

#include "db/Dataset.h"
#include "db/Statements.h"

namespace review
{

QList<Partner> readPartners(db::Connection &connection)
{
    QList<Partner> out;
    db::Dataset q(&connection);
    q.setSql(db::sql::plotQuery(QStringLiteral("0"), QString()));
    q.open();
    // Every row but the home office is returned, placed or not; findDoubtful passes over those
    // without coordinates.
    for (q.first(); !q.eof(); q.next()) {
        if (q.fieldByName(QStringLiteral("lp")) == QLatin1String("1"))
            continue; // the home office
        Partner p;
        p.id = q.fieldByName(QStringLiteral("ID"));
        p.code = q.fieldByName(QStringLiteral("knT_kod"));
        // The plot query names a partner "(code) name".
        p.name = q.fieldByName(QStringLiteral("knT_akronim"));
        // With code "K01", the name "(K01) Acme" becomes "Acme"; a name without that exact prefix
        // is kept whole.
        const QString prefix = QStringLiteral("(") + p.code + QStringLiteral(") ");
        if (p.name.startsWith(prefix))
            p.name = p.name.mid(prefix.size());
        p.postal = q.fieldByName(QStringLiteral("KnT_KodP"));
        p.street = q.fieldByName(QStringLiteral("KnT_Ulica"));
        p.city = q.fieldByName(QStringLiteral("KnT_Miasto"));
        p.latitude = q.fieldByName(QStringLiteral("KVX_N"));
        p.longitude = q.fieldByName(QStringLiteral("KVX_E"));
        out.append(p);
    }
    return out;
}

QList<Finding> scan(db::Connection &connection, const ProvenanceStore &store,
                    const TownLocator &locator, const CheckOptions &options)
{
    // A closed store gives empty maps, so every position counts as of unknown origin and no
    // partner is left as is.
    return findDoubtful(readPartners(connection), store.all(), store.kept(), locator, options);
}

QList<QStringList> csvRows(const QList<Finding> &findings)
{
    QList<QStringList> rows;
    rows.append({QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Adres"),
                 QStringLiteral("Powód"), QStringLiteral("Od")});
    for (const Finding &f : findings)
        rows.append(
            {f.partner.code, f.partner.name, f.partner.address(), reasonText(f.reason),
             f.since.isValid() ? f.since.toString(QStringLiteral("yyyy-MM-dd")) : QString()});
    return rows;
}

} // namespace review
