#pragma once

#include <QString>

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

enum class LogEvent { Current, Found, NotFound };
// "AKTUALNY(code): address", "NOWY(..", "- NOWY(..", "-- BŁAD(.." ...
QString logLine(LogEvent event, int attempt, const PlotRow &row);

// A geocoder answer read from the result field.
struct Answer {
    bool found = false;
    QString latitude;  // at most 14 characters
    QString longitude; // at most 14 characters
};
Answer parseAnswer(const QString &text);

} // namespace plot
