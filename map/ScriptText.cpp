#include "map/ScriptText.h"

#include "text/Escape.h"

#include <algorithm>
#include <charconv>

namespace webmap
{

namespace
{
// Appends `text` as a JSON string as it stands inside a single-quoted
// script string: JSON's escapes, then the script string's.
void appendJsonInScript(QString &out, const QString &text)
{
    // Most texts need neither escape: they go in between the quotes as they are.
    const auto noJsonEscape = [](QChar c) { return c.unicode() >= 0x20 && c != u'"'; };
    if (std::all_of(text.cbegin(), text.cend(), noJsonEscape) &&
        escape::isPlainScriptText(text, u'\'')) {
        out += u'"';
        out += text;
        out += u'"';
        return;
    }
    escape::appendScriptText(out, escape::json(text), u'\'');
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
    if (escape::isPlainScriptText(description, u'\'')) {
        out.info = description;
    } else {
        out.info.reserve(description.size() + 8);
        escape::appendScriptText(out.info, description, u'\'');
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
        const QChar quote = first ? u'\'' : u'"';
        out += quote;
        escape::appendScriptText(out, *a, quote);
        out += quote;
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

QString geocodeRequestCall(int id, const QString &address)
{
    // Concatenated, not arg(): a percent sign in the address stays as it is.
    return QLatin1String("geocodeRequest(") + QString::number(id) + QLatin1Char(',') +
           escape::scriptLiteral(address, u'\'') + QLatin1Char(')');
}

QString geocodeCancelCall(int id)
{
    return QLatin1String("geocodeCancel(") + QString::number(id) + QLatin1Char(')');
}

QString codeAddress3Call(const QString &address, const QString &description, const QString &n,
                         const QString &e, const QString &markerCode, const QString &color)
{
    return call(QLatin1String("codeAddress3"),
                {&address, &description, &n, &e, &markerCode, &color});
}

} // namespace webmap
