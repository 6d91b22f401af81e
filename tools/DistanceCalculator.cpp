#include "tools/DistanceCalculator.h"

#include "tools/ToolError.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tools
{

double MapDistanceKm(double lat1, double lng1, double lat2, double lng2)
{
    // The figures users compare with came from a program that computed in the
    // x87's 80-bit extended precision and rounded to double at three points:
    // dx, dy and the result. long double is that extended type with g++ on
    // x86-64, so the last digit agrees. (With MSVC long double is double; the
    // results may then differ in the last digit or two.)
    const long double pi = 3.141592653589793238462643383279502884L;
    const double dx = static_cast<double>(std::cos(static_cast<long double>(lat1) * pi / 180.0L) *
                                          (static_cast<long double>(lng2) - lng1));
    const double dy = static_cast<double>(static_cast<long double>(lat2) - lat1);
    const long double dx2 = static_cast<long double>(dx) * dx;
    const long double dy2 = static_cast<long double>(dy) * dy;
    return static_cast<double>(std::sqrt(dx2 + dy2) * pi * 12756.274L / 360.0L);
}

namespace
{

[[noreturn]] void notAFloat(const QString &text)
{
    throw ToolError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

double textToFloat(const QString &text, QChar decimalSeparator)
{
    // Checked here by hand and only then handed to strtold as plain ASCII
    // with a point: strtold alone would also take "inf", "0x1p3" or the C
    // locale's point where the user's separator is a comma.
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text.at(i) == u' ')
        ++i;
    while (end > i && text.at(end - 1) == u' ')
        --end;
    std::string plain;
    if (i < end && (text.at(i) == u'+' || text.at(i) == u'-'))
        plain += char(text.at(i++).unicode());
    int digits = 0;
    bool separatorSeen = false;
    for (; i < end; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            plain += char(c.unicode());
            ++digits;
        } else if (c == decimalSeparator && !separatorSeen) {
            plain += '.';
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        notAFloat(text);
    if (i < end && (text.at(i) == u'e' || text.at(i) == u'E')) {
        plain += 'e';
        ++i;
        if (i < end && (text.at(i) == u'+' || text.at(i) == u'-'))
            plain += char(text.at(i++).unicode());
        int exponentDigits = 0;
        for (; i < end && isDigit(text.at(i)); ++i, ++exponentDigits)
            plain += char(text.at(i).unicode());
        if (exponentDigits == 0)
            notAFloat(text);
    }
    if (i != end)
        notAFloat(text);
    // Read in extended precision like the original, then taken as a double.
    const long double value = std::strtold(plain.c_str(), nullptr);
    const double result = static_cast<double>(value);
    if (std::isinf(result))
        throw ToolError(QStringLiteral("Floating point overflow"));
    return result;
}

QString floatToText(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits and the decimal exponent of the first one.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    const std::string s(buffer);
    const std::size_t ePos = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2);
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (value < 0)
        out += QLatin1Char('-');
    const auto appendDigits = [&out](const std::string &part) {
        out += QLatin1String(part.data(), static_cast<qsizetype>(part.size()));
    };
    if (std::fabs(value) < 0.00001 || exponent >= 15) {
        appendDigits(digits.substr(0, 1));
        if (digits.size() > 1) {
            out += decimalSeparator;
            appendDigits(digits.substr(1));
        }
        out += QLatin1Char('E');
        out += QString::number(exponent);
    } else if (exponent < 0) {
        out += QLatin1Char('0');
        out += decimalSeparator;
        out += QString(-exponent - 1, QLatin1Char('0'));
        appendDigits(digits);
    } else {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            appendDigits(digits);
            out += QString(static_cast<qsizetype>(whole - digits.size()), QLatin1Char('0'));
        } else {
            appendDigits(digits.substr(0, whole));
            out += decimalSeparator;
            appendDigits(digits.substr(whole));
        }
    }
    return out;
}

QString distanceText(const QString &lat1, const QString &lng1, const QString &lat2,
                     const QString &lng2, QChar decimalSeparator)
{
    const double a = textToFloat(lat1, decimalSeparator);
    const double b = textToFloat(lng1, decimalSeparator);
    const double c = textToFloat(lat2, decimalSeparator);
    const double d = textToFloat(lng2, decimalSeparator);
    return floatToText(MapDistanceKm(a, b, c, d), decimalSeparator);
}

} // namespace tools
