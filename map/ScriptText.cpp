#include "map/ScriptText.h"

#include <algorithm>

namespace webmap
{

QString jsLiteral(const QString &text, QChar quote)
{
    // Most texts need no escape at all: they only get their quotes.
    const auto plain = [quote](QChar c) {
        return c != quote && c != u'\\' && c != u'\r' && c != u'\n' && c != u'/' &&
               c.unicode() != 0x2028 && c.unicode() != 0x2029;
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return quote + text + quote;

    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        case u'/':
            if (i > 0 && text.at(i - 1) == u'<')
                out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (c == quote)
                out += QLatin1Char('\\');
            out += c;
        }
    }
    out += quote;
    return out;
}

QString codeAddress2Call(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color)
{
    return QLatin1String("codeAddress2(") + jsLiteral(address, u'\'') + QLatin1Char(',') +
           jsLiteral(description, u'"') + QLatin1Char(',') + jsLiteral(markerCode, u'"') +
           QLatin1Char(',') + jsLiteral(color, u'"') + QLatin1Char(')');
}

QString codeAddress3Call(const QString &address, const QString &description, const QString &n,
                         const QString &e, const QString &markerCode, const QString &color)
{
    return QLatin1String("codeAddress3(") + jsLiteral(address, u'\'') + QLatin1Char(',') +
           jsLiteral(description, u'"') + QLatin1Char(',') + jsLiteral(n, u'"') + QLatin1Char(',') +
           jsLiteral(e, u'"') + QLatin1Char(',') + jsLiteral(markerCode, u'"') + QLatin1Char(',') +
           jsLiteral(color, u'"') + QLatin1Char(')');
}

} // namespace webmap
