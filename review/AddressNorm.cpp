#include "review/AddressNorm.h"

#include <QStringList>

namespace review
{

namespace
{

// Letters without their marks; ł has none to take off in Unicode's sense.
QString plainLetters(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c == u'ł')
            out += u'l';
        else if (c == u'Ł')
            out += u'L';
        else
            out += c;
    }
    return out;
}

// A street-kind word as one canonical token; the plain street kind (the
// usual one) none at all.
QString canonicalWord(const QString &word)
{
    if (word == QLatin1String("ul") || word == QLatin1String("ulica"))
        return QString();
    if (word == QLatin1String("al") || word == QLatin1String("aleja") ||
        word == QLatin1String("aleje") || word == QLatin1String("alei"))
        return QStringLiteral("al");
    if (word == QLatin1String("pl") || word == QLatin1String("plac") ||
        word == QLatin1String("placu"))
        return QStringLiteral("pl");
    if (word == QLatin1String("os") || word == QLatin1String("osiedle") ||
        word == QLatin1String("osiedla"))
        return QStringLiteral("os");
    return word;
}

} // namespace

QString normalizedAddress(const QString &address)
{
    const QString plain = plainLetters(address).toLower();
    // Words are runs of letters and of digits, so that an abbreviation is
    // known with or without its dot and blank.
    QStringList words;
    QString word;
    int kind = 0; // 1 letters, 2 digits
    const auto flush = [&] {
        if (!word.isEmpty())
            words << canonicalWord(word);
        word.clear();
        kind = 0;
    };
    for (const QChar c : plain) {
        const int k = c.isLetter() ? 1 : c.isDigit() ? 2 : 0;
        if (k != kind)
            flush();
        if (k != 0) {
            word += c;
            kind = k;
        }
    }
    flush();
    // Joined without blanks: "05-800" and "05800", "5a" and "5 a" are one.
    return words.join(QString());
}

bool sameAddress(const QString &a, const QString &b)
{
    return normalizedAddress(a) == normalizedAddress(b);
}

} // namespace review
