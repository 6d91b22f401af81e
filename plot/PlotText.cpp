#include "plot/PlotText.h"
#include "db/SystemText.h"

#include "map/ScriptText.h"
#include "text/Csv.h"
#include "text/Escape.h"

#include <QLocale>
#include <QSaveFile>
#include <cmath>

namespace plot
{

namespace
{

// Appends `text` without its apostrophes.
void appendWithoutApostrophes(QString &out, const QString &text)
{
    // Most texts have none: they go in whole.
    if (!text.contains(u'\'')) {
        out += text;
        return;
    }
    for (const QChar c : text)
        if (c != u'\'')
            out += c;
}

// Appends `text` without apostrophes and double quotes (the info windows have
// never shown them), as HTML text.
void appendDescriptionText(QString &out, const QString &text)
{
    if (!text.contains(u'\'') && !text.contains(u'"')) {
        escape::appendHtmlText(out, text);
        return;
    }
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\'' && c != u'"')
            kept += c;
    escape::appendHtmlText(out, kept);
}

} // namespace

// Built in one pass each: a run with a hundred thousand partners builds these
// for every one of them.
QString address(const PlotRow &row, AddressForm form)
{
    QString out;
    out.reserve(row.postal.size() + row.street.size() + row.city.size() + 6);
    out += u'"';
    appendWithoutApostrophes(out, row.postal);
    if (form == AddressForm::Full) {
        out += QLatin1String(", ");
        appendWithoutApostrophes(out, row.street);
    }
    if (form != AddressForm::Postal) {
        out += QLatin1String(", ");
        appendWithoutApostrophes(out, row.city);
    }
    out += u'"';
    return out;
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
    QString out;
    out.reserve(row.acronym.size() + row.city.size() + row.postal.size() + row.street.size() + 32);
    out += QLatin1String("Kontrahent:<BR>");
    appendDescriptionText(out, row.acronym);
    out += QLatin1String("<BR>");
    appendDescriptionText(out, row.city);
    out += u' ';
    appendDescriptionText(out, row.postal);
    out += QLatin1String("<BR>");
    appendDescriptionText(out, row.street);
    return out;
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

QString approximateNote(AddressForm form)
{
    switch (form) {
    case AddressForm::Full:
        break;
    case AddressForm::City:
        return QStringLiteral("<BR>Położenie przybliżone (kod pocztowy i miejscowość, bez ulicy)");
    case AddressForm::Postal:
        return QStringLiteral("<BR>Położenie przybliżone (sam kod pocztowy)");
    }
    return QString();
}

QString logLine(LogEvent event, int attempt, const PlotRow &row)
{
    QString out;
    out.reserve(row.code.size() + row.postal.size() + row.street.size() + row.city.size() + 24);
    if (event != LogEvent::Current) {
        if (attempt == 2)
            out += QLatin1String("- ");
        else if (attempt == 3)
            out += QLatin1String("-- ");
    }
    switch (event) {
    case LogEvent::Current:
        out += QLatin1String("AKTUALNY(");
        break;
    case LogEvent::Found:
        out += QLatin1String("NOWY(");
        break;
    case LogEvent::NotFound:
        out += QStringLiteral("BŁAD(");
        break;
    }
    out += row.code;
    out += QLatin1String("): ");
    out += u'"';
    appendWithoutApostrophes(out, row.postal);
    out += QLatin1String(", ");
    appendWithoutApostrophes(out, row.street);
    out += QLatin1String(", ");
    appendWithoutApostrophes(out, row.city);
    out += u'"';
    return out;
}

bool isEmptyForm(const PlotRow &row, AddressForm form)
{
    for (const QChar c : address(row, form))
        if (!c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char(','))
            return false;
    return true;
}

namespace
{

// The page's own test of a coordinate text (coordinate() in geocoder.js):
// blanks, a sign, digits with at most one point and at least one digit, an
// optional exponent, blanks; and a finite value.
bool isCoordinateText(const QString &text)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    auto digits = [&p, end] {
        const QChar *from = p;
        while (p < end && p->isDigit() && p->unicode() < 128)
            ++p;
        return p - from;
    };
    while (p < end && p->isSpace())
        ++p;
    if (p < end && (*p == u'-' || *p == u'+'))
        ++p;
    qsizetype mantissa = digits();
    if (p < end && *p == u'.') {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    bool exponent = false;
    if (p < end && (*p == u'e' || *p == u'E')) {
        exponent = true;
        ++p;
        if (p < end && (*p == u'-' || *p == u'+'))
            ++p;
        if (digits() == 0)
            return false;
    }
    while (p < end && p->isSpace())
        ++p;
    if (p != end)
        return false;
    // Only an exponent or hundreds of digits can pass the largest double.
    return (!exponent && mantissa < 300) || std::isfinite(text.trimmed().toDouble());
}

} // namespace

namespace
{

// Whether a coordinate text (isCoordinateText) lies within ±limit degrees.
// A plain decimal is judged by its whole degrees and whether any fraction
// follows them, without a conversion (which would cost more than all else
// done for a stored partner); a text with an exponent is converted.
bool withinDegrees(const QString &text, int limit)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    for (const QChar *q = p; q < end; ++q)
        if (*q == u'e' || *q == u'E') {
            const double v = text.trimmed().toDouble();
            return v >= -limit && v <= limit;
        }
    while (p < end && p->isSpace())
        ++p;
    if (p < end && (*p == u'-' || *p == u'+'))
        ++p;
    while (p < end && *p == u'0')
        ++p;
    long whole = 0;
    for (; p < end && p->isDigit() && p->unicode() < 128; ++p) {
        whole = whole * 10 + (p->unicode() - u'0');
        if (whole > limit)
            return false;
    }
    if (whole < limit)
        return true;
    // Exactly the limit: only with no fraction beyond it.
    if (p < end && *p == u'.')
        for (++p; p < end && p->isDigit(); ++p)
            if (*p != u'0')
                return false;
    return true;
}

} // namespace

StoredPosition storedPosition(const QString &latitude, const QString &longitude)
{
    if (!isCoordinateText(latitude) || !isCoordinateText(longitude))
        return StoredPosition::NotANumber;
    // What an earlier program stored unchecked (95, 1e308) is no place: the
    // page would put a marker there and fit the view to it.
    if (!withinDegrees(latitude, 90) || !withinDegrees(longitude, 180))
        return StoredPosition::OutOfRange;
    return StoredPosition::OnTheGlobe;
}

bool isStoredPosition(const QString &latitude, const QString &longitude)
{
    return storedPosition(latitude, longitude) == StoredPosition::OnTheGlobe;
}

QString skippedLogLine(int attempt, const PlotRow &row, const QString &why)
{
    return logLine(LogEvent::NotFound, attempt, row) + QStringLiteral(" (pominięto: ") + why +
           QLatin1Char(')');
}

QString skippedNotFound(const QDate &since)
{
    return QStringLiteral("nie znaleziono ") + since.toString(Qt::ISODate);
}

QString skippedNoAddress()
{
    return QStringLiteral("brak adresu");
}

QString skippedUnreachable()
{
    return QStringLiteral("usługa geokodowania nieosiągalna");
}

Unplaced unplacedOf(const PlotRow &row)
{
    Unplaced u;
    u.id = row.id;
    u.code = row.code;
    u.acronym = row.acronym;
    u.address = address(row, AddressForm::Full);
    const QString prefix = QLatin1Char('(') + row.code + QStringLiteral(") ");
    u.name = row.acronym.startsWith(prefix) ? row.acronym.mid(prefix.size()) : row.acronym;
    u.postal = row.postal.trimmed();
    u.city = row.city.trimmed();
    u.street = row.street.trimmed();
    return u;
}

QString unplacedReasonText(const Unplaced &u)
{
    switch (u.reason) {
    case UnplacedReason::NoAddress:
        return QStringLiteral("brak adresu");
    case UnplacedReason::NotFound:
        return QStringLiteral("nie znaleziono (sprawdzono: ") + u.forms.join(QStringLiteral("; ")) +
               QLatin1Char(')');
    case UnplacedReason::SkippedNotFound:
        return QStringLiteral("pominięto: nie znaleziono ") + u.since.toString(Qt::ISODate) +
               (u.forms.isEmpty() ? QString()
                                  : QStringLiteral(" (sprawdzono: ") +
                                        u.forms.join(QStringLiteral("; ")) + QLatin1Char(')'));
    case UnplacedReason::Unreachable:
        return QStringLiteral("usługa geokodowania nieosiągalna");
    case UnplacedReason::BadPosition:
        return QStringLiteral("zapisana pozycja nie jest liczbą (N: \"%1\", E: \"%2\")")
            .arg(u.latitude, u.longitude);
    case UnplacedReason::OutOfRange:
        return QStringLiteral("położenie poza zakresem");
    }
    return QString();
}

namespace
{

QStringList unplacedHeader()
{
    return {QStringLiteral("Kod"),         QStringLiteral("Nazwa"), QStringLiteral("Kod pocztowy"),
            QStringLiteral("Miejscowość"), QStringLiteral("Ulica"), QStringLiteral("Powód")};
}

QStringList unplacedFields(const Unplaced &u)
{
    return {u.code, u.name, u.postal, u.city, u.street, unplacedReasonText(u)};
}

} // namespace

QByteArray unplacedCsv(const QList<Unplaced> &list)
{
    QList<QStringList> rows{unplacedHeader()};
    rows.reserve(list.size() + 1);
    for (const Unplaced &u : list)
        rows.append(unplacedFields(u));
    return csv::document(rows);
}

QString unplacedText(const QList<Unplaced> &list)
{
    QString text = unplacedHeader().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const Unplaced &u : list) {
        QStringList fields = unplacedFields(u);
        for (QString &f : fields)
            f.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

bool saveUnplacedCsv(const QString &path, const QList<Unplaced> &list, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(unplacedCsv(list)) < 0 || !file.commit()) {
        if (error)
            *error =
                QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, db::fileErrorText(file));
        return false;
    }
    return true;
}

namespace
{

// "-12.345" and the like: what the page writes, and what may be cut short
// and still be the same number, a little less exact.
bool isPlainDecimal(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    const qsizetype whole = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    if (i == whole)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != u'.')
        return false;
    const qsizetype fraction = ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    return i > fraction && i == text.size();
}

// A number in exponent form as the page writes it: plain decimal digits.
// Anything else stays as it is (and fails the checks).
QString asPlainDecimal(const QString &text)
{
    if (isPlainDecimal(text))
        return text;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return text;
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

Answer parseAnswer(const QString &text)
{
    Answer a;
    if (text.isEmpty() || text.left(5) == QLatin1String("ERROR"))
        return a;
    const int colon = text.indexOf(QLatin1Char(':'));
    // The page writes "latitude:longitude" in plain decimals; anything else
    // is no answer to store, however it came into the field.
    if (colon <= 0 || colon == text.size() - 1)
        return a;
    const QString fullLatitude = text.left(colon);
    const QString fullLongitude = text.mid(colon + 1);
    // Only a plain decimal may be cut to its stored length: an exponent form
    // cut short is another number.
    if (!isPlainDecimal(fullLatitude) || !isPlainDecimal(fullLongitude))
        return a;
    const QString latitude = fullLatitude.left(14);
    const QString longitude = fullLongitude.left(14);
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

QString stoppedRunNote(int done, int total)
{
    const QString goOn = QStringLiteral("; kliknij Mapa, aby dokończyć.");
    if (total < 0)
        return QStringLiteral("Przerwano po %1 %2")
                   .arg(done)
                   .arg(done == 1 ? QStringLiteral("kontrahencie")
                                  : QStringLiteral("kontrahentach")) +
               goOn;
    return QStringLiteral("Przerwano: %1 z %2 %3")
               .arg(done)
               .arg(total)
               .arg(total == 1 ? QStringLiteral("kontrahenta") : QStringLiteral("kontrahentów")) +
           goOn;
}

Answer cachedAnswer(const QString &latitude, const QString &longitude)
{
    if (latitude.contains(QLatin1Char(':')) || longitude.contains(QLatin1Char(':')))
        return Answer{};
    // An earlier program remembered what the page wrote unchecked, exponent
    // forms too: they are written as the page writes numbers now.
    return parseAnswer(asPlainDecimal(latitude) + QLatin1Char(':') + asPlainDecimal(longitude));
}

} // namespace plot
