#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The one CSV writer of the program: the pins export, the radius list, the
// unplaced list and every later list write their files through it, so that
// all of them open alike in a spreadsheet.
namespace csv
{

// One cell as spreadsheets read it: a cell that begins with =, +, - or @ is
// kept as text by a leading apostrophe (so no formula runs when the file is
// opened); a cell holding a semicolon, a quote or a line break is quoted.
QString cell(const QString &text);
// The same cell appended as UTF-8 to `to`, from its UTF-8 (the marks the
// rule looks for are all ASCII): the bytes of cell(text).toUtf8().
void appendCell(QByteArray &to, QByteArrayView utf8);

// One row as a line of the file (CR LF included), before encoding; a file
// is the byte order mark and the UTF-8 of its lines, one after another.
QString line(const QStringList &cells);
constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// The rows as a CSV file: UTF-8 with a byte order mark, cells separated by
// semicolons, lines ended by CR LF.
QByteArray document(const QList<QStringList> &rows);

} // namespace csv
