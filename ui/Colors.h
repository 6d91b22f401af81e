#pragma once

#include <QColor>
#include <QString>

// A colour value as the program keeps it: red in the lowest byte, then green,
// then blue.
using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clMoneyGreen = 0xC0DCC0;

inline QColor toQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Six hexadecimal digits, red green blue, to a colour value: "EF6307" gives
// 0x000763EF. Throws std::invalid_argument when a pair is not hexadecimal.
TColor HtmlToColor(const QString &Text);
