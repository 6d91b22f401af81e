#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The texts of a plot run, built from one row of the plot query: address
// forms, the partner description, the script calls, the log lines, and the
// reading of the geocoder's answer. Plain functions, no window needed.
namespace plot
{

// One row of the plot query, as read by field name.
struct PlotRow {
    QString id;        // ID
    QString code;      // knT_kod
    QString acronym;   // knT_akronim
    QString postal;    // KnT_KodP
    QString street;    // KnT_Ulica
    QString city;      // KnT_Miasto
    QString icon;      // ikona: the marker code
    QString latitude;  // KVX_N
    QString longitude; // KVX_E
};

enum class AddressForm { Full = 1, City = 2, Postal = 3 };

// "\"postal, street, city\"" (Full), "\"postal, city\"" (City) or
// "\"postal\"" (Postal), with every apostrophe removed; line breaks kept.
QString address(const PlotRow &row, AddressForm form);
// The same as sent to the page: every CR and every LF replaced by a blank.
QString addressSent(const PlotRow &row, AddressForm form);
// "Kontrahent:<BR>" acronym "<BR>" city " " postal "<BR>" street, with every
// apostrophe and double quote removed and the partner's texts HTML-escaped.
QString description(const PlotRow &row);

// codeAddress3('address',"description","N","E","icon","color")
QString codeAddress3Call(const PlotRow &row, const QString &color);
// codeAddress2('address of this attempt',"description","icon","color")
QString codeAddress2Call(const PlotRow &row, int attempt, const QString &color);

// True when the form holds nothing to search for (no postal code, street or
// city in it): such a form is not sent to the geocoder.
bool isEmptyForm(const PlotRow &row, AddressForm form);
// What a stored position is: a place on the globe, no number as the page
// reads them, or numbers off the globe (latitude beyond ±90, longitude
// beyond ±180).
enum class StoredPosition { OnTheGlobe, NotANumber, OutOfRange };
StoredPosition storedPosition(const QString &latitude, const QString &longitude);
// True when the stored texts are a place on the globe: only such a partner
// gets a marker (and so is counted, fitted to and exported).
bool isStoredPosition(const QString &latitude, const QString &longitude);

// A position found only with a shorter address form is approximate: the
// info window says so. Empty for the full form.
QString approximateNote(AddressForm form);

enum class LogEvent { Current, Found, NotFound };
// "AKTUALNY(code): address", "NOWY(..", "- NOWY(..", "-- BŁAD(.." ...
QString logLine(LogEvent event, int attempt, const PlotRow &row);
// A failed attempt that was not sent: the not-found line of the attempt and
// " (pominięto: why)", e.g. "- BŁAD(K1): \"...\" (pominięto: nie znaleziono 2026-11-02)".
QString skippedLogLine(int attempt, const PlotRow &row, const QString &why);
// The why of a form skipped because the geocoder did not know it on `since`.
QString skippedNotFound(const QDate &since);
QString skippedNoAddress();
QString skippedUnreachable();

// A partner a run left without a marker, and why.
enum class UnplacedReason {
    NoAddress,       // nothing to search for in any form
    NotFound,        // the geocoder knew none of the forms asked
    SkippedNotFound, // some form was not asked: not found on `since`
    Unreachable,     // the geocoder did not answer
    BadPosition,     // the stored position is not a number
    OutOfRange       // the stored position is off the globe
};
struct Unplaced {
    QString id;
    QString code;
    QString acronym;
    QString address; // the full address form
    QString name;    // the acronym without its "(code) "
    QString postal;
    QString city;
    QString street; // street and house number, as the plot query joins them
    UnplacedReason reason = UnplacedReason::NotFound;
    QStringList forms; // the forms asked (NotFound, SkippedNotFound)
    QDate since;       // SkippedNotFound
    QString latitude;  // BadPosition, OutOfRange
    QString longitude;
};
// The partner of a row, its reason still to be set.
Unplaced unplacedOf(const PlotRow &row);
// The reason in words, with its particulars.
QString unplacedReasonText(const Unplaced &u);
// Kod;Nazwa;Kod pocztowy;Miejscowość;Ulica;Powód (the address in plain
// columns, as the export of the pins has it) as the program's CSV
// (text/Csv.h): a cell that begins like a formula gets a leading apostrophe.
QByteArray unplacedCsv(const QList<Unplaced> &list);
// The same as tab-separated text for the clipboard (a header line first).
QString unplacedText(const QList<Unplaced> &list);
// Writes unplacedCsv() to `path` whole or not at all; false with the reason
// in `error` when it cannot.
bool saveUnplacedCsv(const QString &path, const QList<Unplaced> &list, QString *error);

// What the map says after a stopped run: how far it got and how to go on.
// `total` -1: the number of partners was not known yet.
QString stoppedRunNote(int done, int total);

// A geocoder answer read from the result field.
struct Answer {
    bool found = false;
    QString latitude;  // at most 14 characters
    QString longitude; // at most 14 characters
};
Answer parseAnswer(const QString &text);
// A position remembered by the geocoding cache, checked as a fresh answer.
Answer cachedAnswer(const QString &latitude, const QString &longitude);

} // namespace plot
