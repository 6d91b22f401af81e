#include "map/ScriptText.h"

#include <algorithm>
#include <charconv>

namespace webmap
{

namespace
{
// A character that stands in a literal in these quotes as it is.
bool isPlainInLiteral(QChar c, QChar quote)
{
    return c != quote && c != u'\\' && c != u'\r' && c != u'\n' && c != u'/' &&
           c.unicode() != 0x2028 && c.unicode() != 0x2029;
}

// Appends text as it stands between the given quotes of a literal.
void appendLiteralText(QString &out, const QString &text, QChar quote)
{
    // Most texts need no escape at all.
    const auto plain = [quote](QChar c) { return isPlainInLiteral(c, quote); };
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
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
}

// Appends text as a literal in the given quotes.
void appendLiteral(QString &out, const QString &text, QChar quote)
{
    out += quote;
    appendLiteralText(out, text, quote);
    out += quote;
}
} // namespace

QString jsLiteral(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size() + 2);
    appendLiteral(out, text, quote);
    return out;
}

namespace
{
// Appends `text` as a JSON string as it stands inside a single-quoted
// script string: JSON's escapes, then the script string's.
void appendJsonInScript(QString &out, const QString &text)
{
    const auto plain = [](QChar c) {
        return c.unicode() >= 0x20 && c != u'\\' && c != u'"' && c != u'\'' && c != u'/' &&
               c.unicode() != 0x2028 && c.unicode() != 0x2029;
    };
    out += u'"';
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
        out += text;
        out += u'"';
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\\\\\"); // JSON \\, each doubled
            break;
        case u'"':
            out += QLatin1String("\\\\\""); // JSON \", its backslash doubled
            break;
        case u'\'':
            out += QLatin1String("\\'");
            break;
        case u'/':
            if (i > 0 && text.at(i - 1) == u'<')
                out += QLatin1String("\\\\"); // JSON \/
            out += c;
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                out += QLatin1String("\\\\u"); // JSON \uXXXX
                out += QString::number(c.unicode(), 16).rightJustified(4, u'0');
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}
} // namespace

namespace
{
// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QStringView t)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i > from;
    };
    if (i < n && t[i] == u'-')
        ++i;
    if (i < n && t[i] == u'0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && t[i] == u'.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

void appendCoordinate(QString &out, const QString &value)
{
    if (isJsonNumber(value))
        out += value;
    else
        appendJsonInScript(out, value);
}
} // namespace

MarkerText storedMarkerText(const QString &n, const QString &e, const QString &markerCode,
                            const QString &description)
{
    MarkerText out;
    out.head.reserve(n.size() + e.size() + markerCode.size() + 16);
    appendCoordinate(out.head, n);
    out.head += QLatin1Char(',');
    appendCoordinate(out.head, e);
    out.head += QLatin1Char(',');
    if (markerCode.size() == 1 && markerCode.at(0).isDigit() && markerCode.at(0).unicode() < 128)
        out.head += markerCode;
    else
        appendJsonInScript(out.head, markerCode);
    out.head += QLatin1Char(',');
    char digits[24];
    const auto length = std::to_chars(digits, digits + sizeof digits, description.size());
    out.head += QLatin1StringView(digits, length.ptr);
    // Most descriptions stand in the script as they are: shared, not copied.
    if (std::all_of(description.cbegin(), description.cend(),
                    [](QChar c) { return isPlainInLiteral(c, u'\''); })) {
        out.info = description;
    } else {
        out.info.reserve(description.size() + 8);
        appendLiteralText(out.info, description, u'\'');
    }
    return out;
}

namespace
{
// name(arg,arg,...): the first argument (the address) in single quotes, the
// others in double quotes.
QString call(QLatin1String name, std::initializer_list<const QString *> args)
{
    qsizetype size = name.size() + 2;
    for (const QString *a : args)
        size += a->size() + 3;
    QString out;
    out.reserve(size + 16);
    out += name;
    out += QLatin1Char('(');
    bool first = true;
    for (const QString *a : args) {
        if (!first)
            out += QLatin1Char(',');
        appendLiteral(out, *a, first ? u'\'' : u'"');
        first = false;
    }
    out += QLatin1Char(')');
    return out;
}
} // namespace

QString codeAddress2Call(const QString &address, const QString &description,
                         const QString &markerCode, const QString &color)
{
    return call(QLatin1String("codeAddress2"), {&address, &description, &markerCode, &color});
}

QString codeAddress3Call(const QString &address, const QString &description, const QString &n,
                         const QString &e, const QString &markerCode, const QString &color)
{
    return call(QLatin1String("codeAddress3"),
                {&address, &description, &n, &e, &markerCode, &color});
}

} // namespace webmap
