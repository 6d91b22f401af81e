#include "text/Escape.h"

#include "text/Cp1250.h"

#include <algorithm>

namespace escape
{

namespace
{
bool isPlainInScript(QChar c, QChar quote)
{
    // This set must match the cases of appendScriptText(): a character marked plain here is
    // appended unchanged by the fast path. Any '/' counts as not plain, though only one after '<'
    // is changed.
    return c != quote && c != u'\\' && c != u'\r' && c != u'\n' && c != u'/' &&
           c.unicode() != 0x2028 && c.unicode() != 0x2029;
}

void appendUnicodeEscape(QString &out, char16_t u)
{
    out += QLatin1String("\\u");
    out += QString::number(u, 16).rightJustified(4, u'0');
}
} // namespace

bool isPlainScriptText(QStringView text, QChar quote)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [quote](QChar c) { return isPlainInScript(c, quote); });
}

void appendScriptText(QString &out, QStringView text, QChar quote)
{
    // Most texts need no escape at all.
    if (isPlainScriptText(text, quote)) {
        out += text;
        return;
    }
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
            // The check looks at the input, not the output: "</b>" becomes "<\/b>", while "a/b"
            // stays.
            if (i > 0 && text.at(i - 1) == u'<')
                out += u'\\';
            out += c;
            break;
        default:
            // The chosen quote is escaped, and the other quote is left as it is: with ' as quote,
            // it's becomes it\'s and "x" stays.
            if (c == quote)
                out += u'\\';
            out += c;
        }
    }
}

QString scriptLiteral(const QString &text, QChar quote)
{
    QString out;
    // Two extra for the quotes; escapes may still grow the string.
    out.reserve(text.size() + 2);
    out += quote;
    appendScriptText(out, text, quote);
    out += quote;
    return out;
}

QString json(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'/':
            if (i > 0 && text.at(i - 1) == u'<')
                out += u'\\';
            out += c;
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                appendUnicodeEscape(out, c.unicode());
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QByteArray jsonDocumentInScript(QByteArray json)
{
    // The replacements work on the UTF-8 bytes of the whole document, not per string value.
    json.replace("</", "<\\/");
    json.replace("<!--", "<\\!--");
    json.replace("\xE2\x80\xA8", "\\u2028");
    json.replace("\xE2\x80\xA9", "\\u2029");
    return json;
}

void appendHtmlText(QString &out, QStringView text)
{
    // Only these three are touched, so quotes pass through; use htmlAttribute() inside an
    // attribute.
    const auto plain = [](QChar c) { return c != u'<' && c != u'>' && c != u'&'; };
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
        out += text;
        return;
    }
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        default:
            out += c;
        }
    }
}

QString htmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    appendHtmlText(out, text);
    return out;
}

QString htmlAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Each input character is replaced once and the output is never rescanned, so & is not
        // escaped twice: "<" gives "&lt;", not "&amp;lt;".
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
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString xml(const QString &text)
{
    return htmlAttribute(text);
}

// There is no fast path: every call rebuilds the text, matching the byte-for-byte output of these
// pages.
QString cp1250ScriptText(const QString &text, QChar quote)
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
            // Escaping every '<' and '>' keeps "</", "<!--" and "]]>" out of the script.
            out += QLatin1String("\\x3C");
            break;
        case u'>':
            out += QLatin1String("\\x3E");
            break;
        default:
            // The quote is tested only after the explicit cases, so a quote that is also one of
            // them takes that case's escape.
            if (c == quote) {
                out += u'\\';
                out += c;
            } else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 ||
                       c.unicode() == 0x2029 || !cp1250::contains(c)) {
                appendUnicodeEscape(out, c.unicode());
            } else {
                out += c;
            }
        }
    }
    return out;
}

QByteArray asciiScriptLiteral(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Printable ASCII is 0x20 to 0x7E. Everything else, including DEL, goes through the escape
        // branch.
        if (u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\' && u != u'<') {
            out += char(u);
        } else {
            char buf[8];
            qsnprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            out += buf;
        }
    }
    out += '"';
    return out;
}

} // namespace escape
