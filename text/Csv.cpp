#include "text/Csv.h"

namespace csv
{

QString cell(const QString &text)
{
    QString out = text;
    if (!out.isEmpty() &&
        (out.front() == u'=' || out.front() == u'+' || out.front() == u'-' || out.front() == u'@'))
        out.prepend(u'\'');
    if (out.contains(u';') || out.contains(u'"') || out.contains(u'\n') || out.contains(u'\r')) {
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = u'"' + out + u'"';
    }
    return out;
}

QString line(const QStringList &cells)
{
    QString out;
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
