/*
 * Builds the Windows-1250 XHTML page that geocodes one address on a map and turns the point it
 * shows back into stored coordinates. The lookup-text builders choose the address, label and
 * info-window HTML. lines() writes them into the page's script along with a serial in a meta tag.
 * The page puts the found point into the input edit1, and splitPointText() then checks and
 * normalises that text. storeLookedUpPoint() finally writes it through db and review. The
 * remaining functions read partners and keep the legacy partner list dataset open and positioned.
 */
#include "tools/AddressLookup.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "review/Provenance.h"
#include "text/Escape.h"
#include "tools/ToolError.h"

#include <QRegularExpression>

namespace tools
{

namespace
{

QString withoutApostrophes(QString text)
{
    // Removes every apostrophe, not only leading or trailing ones.
    return text.remove(QLatin1Char('\''));
}

QString partnerInfo(const QString &nazwa, const QString &adres)
{
    // Both parts are escaped here as markup; lines() later escapes the whole HTML again as script
    // text.
    return QStringLiteral("<strong>") + escape::xml(nazwa) + QStringLiteral("</strong><br />") +
           escape::xml(adres);
}

// A coordinate text the database may keep: a plain decimal number (an
// exponent allowed, as the map script prints very small values), no blanks.
bool coordinateText(const QString &text, double limit)
{
    // It accepts "1", "1.", ".5" and "-1.5e-7". It rejects blanks, a lone sign, "1e" and "e5".
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The limit is inclusive: a latitude of 90 or -90 passes.
    return ok && value >= -limit && value <= limit;
}

} // namespace

// Example: "1.5e-7" has the sign "" and digits "15" with the point at 1, so the new point is at
// -6. Six zeros are prepended, which gives "0.00000015". Likewise "-2.50E2" gives "-250".
QString plainDecimal(const QString &text)
{
    const qsizetype e = text.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    // A text without an exponent comes back untouched, even "+1" or "1.".
    if (e < 0)
        return text;
    bool ok = false;
    const int exponent = text.mid(e + 1).toInt(&ok);
    QString digits = text.left(e);
    QString sign;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        if (digits.startsWith(u'-'))
            sign = QStringLiteral("-");
        // A plus sign is dropped; only a minus is kept for the result.
        digits.remove(0, 1);
    }
    // Far below a millimetre on the globe (or an exponent past reading):
    // the position is the zero line itself.
    if (!ok || exponent < -40)
        return QStringLiteral("0");
    qsizetype point = digits.indexOf(u'.');
    if (point < 0)
        point = digits.size();
    else
        digits.remove(point, 1);
    // The digits stay as written; only the decimal point moves.
    qsizetype newPoint = point + exponent;
    if (newPoint < 0) {
        digits.prepend(QString(-newPoint, u'0'));
        newPoint = 0;
    }
    if (newPoint > digits.size())
        digits.append(QString(newPoint - digits.size(), u'0'));
    QString whole = digits.left(newPoint);
    QString fraction = digits.mid(newPoint);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    const QString number = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    // A zero result drops the sign, so "-0e5" gives "0", not "-0".
    if (number == QLatin1String("0"))
        return number;
    return sign + number;
}

LookupTexts lookupAndAddTexts(const QString &address, const QString &nazwa, const QString &adres)
{
    const QString code = withoutApostrophes(nazwa);
    // The name, with apostrophes removed, serves as both the marker title and the bold first line
    // of the info window. The searched address keeps its apostrophes.
    return {address, code, partnerInfo(code, withoutApostrophes(adres))};
}

LookupTexts partnerLookupTexts(const QString &address, const QString &nazwa, const QString &adres)
{
    // Unlike lookupAndAddTexts(), apostrophes stay; the script escaping takes care of them.
    return {address, nazwa, partnerInfo(nazwa, adres)};
}

LookupTexts freeTextLookupTexts(const QString &address)
{
    const QString label = QStringLiteral("Wyszukany adres");
    // The fixed label has no markup characters, so only the address needs escaping.
    return {address, label,
            QStringLiteral("<strong>") + label + QStringLiteral("</strong><br />") +
                escape::xml(address)};
}

AddressLookupPage::AddressLookupPage(QString loaderAddress, QString iconAddress)
    : m_loader(std::move(loaderAddress)), m_icon(std::move(iconAddress))
{
}

QString AddressLookupPage::markName()
{
    return QStringLiteral("zorvik-lookup");
}

QString AddressLookupPage::waitingText()
{
    return QStringLiteral("Sprawdzam...");
}

QStringList AddressLookupPage::lines(const LookupTexts &texts, quint64 serial) const
{
    // The serial goes into the meta tag named by markName(), which tells one generated page from
    // another. The input edit1 starts with the same text as waitingText(), written here as a
    // literal. Every outside text passes through cp1250ScriptText() with the quote of its literal,
    // and the loader address is XML-escaped for its attribute.
    return {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"),
        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">"),
        QStringLiteral("<head>"),
        QStringLiteral(
            "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1250\"/>"),
        QStringLiteral("<meta name=\"%1\" content=\"%2\"/>").arg(markName()).arg(serial),
        QStringLiteral("<title>Przykład</title>"),
        QStringLiteral("<!--skrypty-->"),
        QStringLiteral("<script src=\"%1\" type=\"text/javascript\"></script>")
            .arg(escape::xml(m_loader)),
        QStringLiteral("</head>"),
        QStringLiteral("<body onload=\"mapaStart()\" onunload=\"GUnload()\">"),
        QStringLiteral("<script type=\"text/javascript\">"),
        QStringLiteral("<!--"),
        QStringLiteral("// zmienne globalne"),
        QStringLiteral("var geo;"),
        QStringLiteral("var mapa;"),
        QStringLiteral("function mapaStart() {"),
        QStringLiteral("  if (GBrowserIsCompatible()) {"),
        QStringLiteral("    mapa = new GMap2(document.getElementById(\"mapka\"), "
                       "{mapTypes: [G_NORMAL_MAP, G_SATELLITE_MAP, G_HYBRID_MAP]});"),
        QStringLiteral("    mapa.setCenter(new GLatLng(53.429805, 14.537883), 15);"),
        QStringLiteral("    // kontrolki mapy"),
        QStringLiteral("    mapa.addControl(new GLargeMapControl());"),
        QStringLiteral("    mapa.getMapTypes()[0].getName = function() { return \"Mapa\"; };"),
        QStringLiteral("    mapa.getMapTypes()[1].getName = function() { return \"Satelita\"; };"),
        QStringLiteral("    mapa.getMapTypes()[2].getName = function() { return \"Hybryda\"; };"),
        QStringLiteral("    mapa.addControl(new GMapTypeControl());"),
        QStringLiteral("    mapa.addControl(new GOverviewMapControl());"),
        QStringLiteral("    mapa.addControl(new GScaleControl());"),
        QStringLiteral("    // nowy obiekt do geokodowania"),
        QStringLiteral("    geo = new GClientGeocoder();"),
        QStringLiteral("    var adres='") + escape::cp1250ScriptText(texts.address, u'\'') +
            QStringLiteral("';"),
        QStringLiteral("    geo.getLatLng(adres, function(punkt) {"),
        QStringLiteral("      // jeśli punkt nie istnieje, to adres nie został znaleziony"),
        QStringLiteral("      if (!punkt) {"),
        QStringLiteral("      } else {"),
        QStringLiteral("        // centrujemy na znalezionym punkcie"),
        QStringLiteral("        mapa.setCenter(punkt, 16);"),
        QStringLiteral("        var ikona = new GIcon();"),
        QStringLiteral("        ikona.image = \"") + escape::cp1250ScriptText(m_icon, u'"') +
            QStringLiteral("\";"),
        QStringLiteral("        ikona.shadow = \"\";"),
        QStringLiteral("        ikona.iconSize = new GSize(32, 32);"),
        QStringLiteral("        ikona.iconAnchor = new GPoint(16, 16);"),
        QStringLiteral("        ikona.infoWindowAnchor = new GPoint(16, 16);"),
        QStringLiteral("        document.getElementById(\"edit1\").value = punkt;"),
        QStringLiteral("        // dodajemy w tym miejscu marker"),
        QStringLiteral("        var marker = new GMarker(punkt, {icon: ikona, title: adres});"),
        QStringLiteral("        mapa.addOverlay(marker);"),
        QStringLiteral("        // i otwieramy dymek z adresem"),
        QStringLiteral("        marker.openInfoWindowHtml('") +
            escape::cp1250ScriptText(texts.infoHtml, u'\'') + QStringLiteral("','") +
            escape::cp1250ScriptText(texts.label, u'\'') + QStringLiteral("');"),
        QStringLiteral("      }"),
        QStringLiteral("    });"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QStringLiteral("//-->"),
        QStringLiteral("</script>"),
        QStringLiteral("<div id=\"mapka\" style=\"width: 800px; height: 400px; border: 1px solid "
                       "black; background: gray;\"><!-- tu będzie mapa --></div>"),
        QStringLiteral("<input id=\"edit1\" size=\"40\" value=\"Sprawdzam...\" />"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

std::optional<PointTexts> splitPointText(const QString &point)
{
    const QStringList pieces = point.split(QLatin1Char(','));
    if (pieces.size() < 2)
        return std::nullopt;
    // The expected text has the form "(53.4298, 14.5378)". The pieces are "(53.4298" and "
    // 14.5378)": mid(1) drops the parenthesis and the blank, and chop(1) drops the closing
    // parenthesis. Pieces after the second are ignored.
    PointTexts texts{pieces.at(0).mid(1), pieces.at(1).mid(1)};
    texts.longitude.chop(1);
    if (!coordinateText(texts.latitude, 90) || !coordinateText(texts.longitude, 180))
        return std::nullopt;
    // Stored as the plot run stores its positions: never in exponent form.
    texts.latitude = plainDecimal(texts.latitude);
    texts.longitude = plainDecimal(texts.longitude);
    return texts;
}

void storeLookedUpPoint(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                        const QString &partnerId, const QString &pointText)
{
    // Checking comes first, so a bad text throws before anything is written.
    const std::optional<PointTexts> point = splitPointText(pointText);
    if (!point)
        throw ToolError(
            QStringLiteral("Nieprawidłowe współrzędne „%1”; nic nie zapisano.").arg(pointText));
    db::storeCoordinates(query, attrIdN, attrIdE, partnerId, point->latitude, point->longitude);
    // Provenance is recorded with the same plain-decimal texts that were stored.
    review::recordStored(query, partnerId, review::Source::Lookup, point->latitude,
                         point->longitude);
}

ToolsPartner readToolsPartner(db::Dataset &query, const QString &partnerId)
{
    // The dataset's statement is replaced, so whatever it held before is gone after this call.
    query.setSql(db::sql::toolsPartnerQuery(partnerId));
    query.open();
    if (query.eof()) {
        // It is closed before the throw so no empty result stays open.
        query.close();
        throw db::DatabaseError(
            QStringLiteral("Nie ma kontrahenta o identyfikatorze %1.").arg(partnerId));
    }
    ToolsPartner partner;
    partner.id = partnerId;
    partner.code = query.fieldByName(QStringLiteral("NAZWA"));
    partner.name = query.fieldByName(QStringLiteral("NAZWA1"));
    // Both coordinates must be non-blank after trimming; one alone does not count as a position.
    partner.hasPosition = !query.fieldByName(QStringLiteral("KVX_N")).trimmed().isEmpty() &&
                          !query.fieldByName(QStringLiteral("KVX_E")).trimmed().isEmpty();
    query.close();
    return partner;
}

std::optional<ToolsPartner> currentListPartner(const db::Dataset &list)
{
    // Only the legacy partner query has the ID, NAZWA and ADRES columns read here. The name is
    // left empty and hasPosition keeps its default.
    if (!list.active() || !holdsLegacyPartnerList(list) || list.recNo() < 0 ||
        list.recordCount() == 0)
        return std::nullopt;
    ToolsPartner partner;
    partner.id = list.fieldByName(QStringLiteral("ID"));
    partner.code = list.fieldByName(QStringLiteral("NAZWA"));
    partner.address = list.fieldByName(QStringLiteral("ADRES"));
    return partner;
}

bool moveToPartner(db::Dataset &list, const QString &partnerId)
{
    if (!list.active() || partnerId.isEmpty())
        return false;
    const int column = list.fieldIndex(QStringLiteral("ID"));
    const int was = list.recNo();
    // A linear scan from the first row. On a match the matching row stays current.
    for (list.first(); !list.eof(); list.next())
        if (list.fieldAt(column) == partnerId)
            return true;
    // The last row is current after the search; the list goes back.
    if (was >= 0 && was < list.recordCount())
        list.moveTo(was);
    return false;
}

QString partnerLine(const ToolsPartner &partner)
{
    // Example: code K1, name Firma and address Ul. 1 give "K1 – Firma, Ul. 1". An empty name or
    // address drops its separator too.
    QString line = partner.code;
    if (!partner.name.isEmpty())
        line += QStringLiteral(" – ") + partner.name;
    if (!partner.address.isEmpty())
        line += QStringLiteral(", ") + partner.address;
    return line;
}

bool holdsLegacyPartnerList(const db::Dataset &query)
{
    const db::Statement legacy = db::sql::legacyPartnerQuery();
    const db::Batch &batch = query.sql();
    // Both dialects' texts and the bound values must equal a freshly built legacy statement; a
    // batch of more or fewer statements never matches.
    return batch.size() == 1 && batch.first().tsql == legacy.tsql &&
           batch.first().sqlite == legacy.sqlite && batch.first().values == legacy.values;
}

void openLegacyPartnerList(db::Dataset &query)
{
    // An open legacy list is left as it is, keeping its current row.
    if (query.active() && holdsLegacyPartnerList(query))
        return;
    // A dataset that already holds the legacy statement but is closed keeps that statement and is
    // only reopened.
    if (!holdsLegacyPartnerList(query))
        query.setSql(db::sql::legacyPartnerQuery());
    query.open();
}

} // namespace tools
