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

QByteArray document(const QList<QStringList> &rows)
{
    QString text;
    for (const QStringList &row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString &c : row)
            cells.append(cell(c));
        text += cells.join(u';') + QLatin1String("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace csv
