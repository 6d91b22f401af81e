/*
 * Escapes texts for the generated map pages. jsInner readies a text for the inside of a script
 * string literal, and html readies it for character data or an attribute value. Each walks the
 * text once, one UTF-16 unit at a time, copying each character or putting its escape in its place.
 */
#include "tools/PageText.h"

#include "tools/Cp1250.h"

namespace tools
{

QString jsInner(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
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
        case u'<':
            out += QLatin1String("\\x3C");
            break;
        case u'>':
            out += QLatin1String("\\x3E");
            break;
        default:
            if (c == quote) {
                out += QLatin1Char('\\');
                out += c;
            } else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 ||
                       c.unicode() == 0x2029 || !cp1250::contains(c)) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString html(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        // The apostrophe is escaped too, so the result can stand in an attribute quoted with
        // either mark.
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace tools
