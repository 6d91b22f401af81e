#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The Windows-1250 code page, done here rather than by QStringEncoder: Qt's
// ICU-backed encoder writes 0x1A for a character the code page lacks, and a
// Qt built without ICU has no such encoder at all.
namespace cp1250
{

// True when the code page has a byte for the character.
bool contains(QChar c);

// The text in Windows-1250; a character the code page lacks becomes '?'
// (and *allFit, when given, is set to false).
QByteArray encode(const QString &text, bool *allFit = nullptr);
// Windows-1250 bytes as text.
QString decode(const QByteArray &bytes);

// Upper case as the code page knows it: a character changes only when both it
// and its (single-character) capital are in the code page, so "ą" becomes
// "Ą" while "ß" and "µ" stay.
QString toUpper(const QString &text);

} // namespace cp1250
