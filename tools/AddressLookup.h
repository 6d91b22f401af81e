#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace db
{
class Dataset;
}

namespace tools
{

// What one lookup puts into its page: the address to find, the label passed
// with the info window and the info window's HTML.
struct LookupTexts {
    QString address;
    QString label;
    QString infoHtml;
};

// "Znajdz i Dodaj": the address as typed; the partner's code without
// apostrophes as the label and, with the address, in the info window.
LookupTexts lookupAndAddTexts(const QString &address, const QString &nazwa, const QString &adres);
// The first "Znajdz": the same for the partner, apostrophes kept.
LookupTexts partnerLookupTexts(const QString &address, const QString &nazwa, const QString &adres);
// The second "Znajdz": free text, labelled "Wyszukany adres".
LookupTexts freeTextLookupTexts(const QString &address);

// The address lookup page: a standalone version-2 map page that finds one
// address with the geocoder, marks it and writes the found point, as the map
// script prints it ("(53.429805, 14.537883)"), into its input "edit1", which
// holds "Sprawdzam..." until then.
class AddressLookupPage
{
  public:
    // loaderAddress: the full address of the map script, query included
    // (webmap::CompatScript::write gives it); iconAddress: the address of the
    // pin drawn at the found point.
    AddressLookupPage(QString loaderAddress, QString iconAddress);

    // The page's lines. The address and the label are escaped for the
    // single-quoted script literals they stand in, the info HTML only for
    // the literal (it is HTML already). `serial` goes into the page's mark
    // (markName()), so that a reader can tell this page from an earlier one.
    QStringList lines(const LookupTexts &texts, quint64 serial) const;

    // The name of the meta element whose content is the page's serial.
    static QString markName(); // "zorvik-lookup"
    // The value the input "edit1" holds until the point is found.
    static QString waitingText(); // "Sprawdzam..."

  private:
    QString m_loader;
    QString m_icon;
};

// A point text split into the two coordinate texts, unchanged.
struct PointTexts {
    QString latitude;
    QString longitude;
};

// A decimal number text in plain form: an exponent form ("1e-7", "-1.5E-5")
// is written out with the same digits ("0.0000001", "-0.000015"); any other
// text is returned unchanged.
QString plainDecimal(const QString &text);

// Splits the point text at every comma: the latitude is the first piece
// without its first character, the longitude the second piece without its
// first and last character; later pieces are ignored. Nothing when there is
// no second piece or either text is not a decimal number (point as separator,
// no blanks) within -90..90 and -180..180. A text in exponent form comes back
// in plain form (plainDecimal); any other text unchanged.
std::optional<PointTexts> splitPointText(const QString &point);

// Stores the looked-up point as the partner's coordinates (one row per
// definition, in one transaction) through `query`. Throws ToolError when the
// point text is unusable (nothing is stored) and db::DatabaseError when the
// database refuses.
void storeLookedUpPoint(db::Dataset &query, const QString &attrIdN, const QString &attrIdE,
                        const QString &partnerId, const QString &pointText);

// A partner as the tools tab names it.
struct ToolsPartner {
    QString id;               // knt_kntid
    QString code;             // knt_kod
    QString name;             // knt_nazwa1
    QString address;          // city, street and house number, as the legacy list gives it
    bool hasPosition = false; // KVX_N and KVX_E both stored
};

// The partner's code, name and stored position, read through `query` (its
// text is replaced). Throws db::DatabaseError, also when there is no such
// partner; the address is left empty.
ToolsPartner readToolsPartner(db::Dataset &query, const QString &partnerId);

// The legacy partner list's current row as a partner (id, code, address);
// nothing when the list is closed, holds another text or has no current row.
std::optional<ToolsPartner> currentListPartner(const db::Dataset &list);

// Makes the row of the partner current in the open list; false (the list
// stays where it was) when the list does not show that partner.
bool moveToPartner(db::Dataset &list, const QString &partnerId);

// The line naming the partner that receives a looked-up point.
QString partnerLine(const ToolsPartner &partner);

// Makes the shared partner query hold the legacy partner list: when it is
// closed or holds another text, it gets the legacy partner query and is
// opened; its filter stays as it is. Throws db::DatabaseError.
void openLegacyPartnerList(db::Dataset &query);
// True when the query holds the legacy partner query's text.
bool holdsLegacyPartnerList(const db::Dataset &query);

} // namespace tools
