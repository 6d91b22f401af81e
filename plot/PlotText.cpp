#include "plot/PlotText.h"

#include "map/ScriptText.h"

#include <cmath>

namespace plot
{

namespace
{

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
    const QString latitude = text.left(colon).left(14);
    const QString longitude = text.mid(colon + 1).left(14);
    // Stored texts must stay numbers on the globe: what is cut to its stored
    // length is checked, so an exponent cut in half or a position off the
    // globe is no answer.
    bool okLat = false;
    bool okLng = false;
    const double lat = latitude.toDouble(&okLat);
    const double lng = longitude.toDouble(&okLng);
    if (!okLat || !okLng || !std::isfinite(lat) || !std::isfinite(lng) || lat < -90 || lat > 90 ||
        lng < -180 || lng > 180)
        return a;
    a.found = true;
    a.latitude = latitude;
    a.longitude = longitude;
    return a;
}

} // namespace plot
