/*
 * Turns six hexadecimal digits into a TColor, each pair checked by hexPair, which throws
 * std::invalid_argument with a Polish message.
 */
#include "ui/Colors.h"

#include <stdexcept>

namespace
{
int hexPair(const QString &text, int from)
{
    const QString pair = text.mid(from, 2);
    bool ok = false;
    const int value = pair.toInt(&ok, 16);
    // toInt would accept a sign, so "-1" is rejected here. Short text gives a short pair, as "EF6"
    // does at position 4.
    if (!ok || pair.size() != 2 || pair.startsWith(QLatin1Char('-')) ||
        pair.startsWith(QLatin1Char('+')))
        throw std::invalid_argument(
            QStringLiteral("'%1' nie jest prawidłową wartością szesnastkową")
                .arg(pair)
                .toStdString());
    return value;
}
} // namespace

TColor HtmlToColor(const QString &Text)
{
    const int red = hexPair(Text, 0);
    const int green = hexPair(Text, 2);
    const int blue = hexPair(Text, 4);
    return TColor(red & 0xFF) + TColor(green & 0xFF) * 256 + TColor(blue & 0xFF) * 65536;
}
