/*
 * Turns text into spreadsheet-safe CSV. cell() and appendCell() apply the same rule, one to a
 * QString and one to UTF-8 bytes. line() joins a row with semicolons and CR LF, and document()
 * puts the byte order mark before the UTF-8 of all lines.
 */
#include "text/Csv.h"

namespace csv
{

QString cell(const QString &text)
{
    // Most cells need neither: they are returned shared, not copied.
    const QChar first = text.isEmpty() ? QChar() : text.at(0);
    // An empty text has a null first character, so it is neither formula nor quoted and comes back
    // as it is.
    const bool formula = first == u'=' || first == u'+' || first == u'-' || first == u'@';
    bool quoted = false;
    for (const QChar c : text)
        if (c == u';' || c == u'"' || c == u'\n' || c == u'\r') {
            quoted = true;
            break;
        }
    if (!formula && !quoted)
        return text;
    QString out = text;
    if (formula)
        out.prepend(u'\'');
    if (quoted) {
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        // The apostrophe is prepended before wrapping, so it lands inside the quotes: =a;b becomes
        // "'=a;b".
        out = u'"' + out + u'"';
    }
    return out;
}

void appendCell(QByteArray &to, QByteArrayView utf8)
{
    const char first = utf8.isEmpty() ? '\0' : utf8.front();
    const bool formula = first == '=' || first == '+' || first == '-' || first == '@';
    bool quoted = false;
    for (const char c : utf8)
        if (c == ';' || c == '"' || c == '\n' || c == '\r') {
            quoted = true;
            break;
        }
    if (!formula && !quoted) {
        to.append(utf8);
        return;
    }
    // Quote before apostrophe, as in cell(), so both give the same bytes.
    if (quoted)
        to.append('"');
    if (formula)
        to.append('\'');
    if (!quoted) {
        to.append(utf8);
        return;
    }
    for (const char c : utf8) {
        if (c == '"')
            to.append('"');
        to.append(c);
    }
    to.append('"');
}

QString line(const QStringList &cells)
{
    // Two for CR LF plus one separator per cell: cells a and bc give 7, reserved as 15.
    qsizetype size = 2;
    for (const QString &c : cells)
        size += c.size() + 1;
    QString out;
    out.reserve(size + 8);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += u';';
        out += cell(cells.at(i));
    }
    out += QLatin1String("\r\n");
    return out;
}

QByteArray document(const QList<QStringList> &rows)
{
    QString text;
    for (const QStringList &row : rows)
        text += line(row);
    return QByteArray(byteOrderMark) + text.toUtf8();
}

} // namespace csv
