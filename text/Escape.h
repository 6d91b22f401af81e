#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// The one way a text from outside (partner data, settings, typed text) is
// written into a page, a script or a markup file: one function per context.
// Each leaves an ordinary text as it is, so a plain name reads the same in
// the page as in the database.
namespace escape
{

// A script string literal in `quote` (' or "), quotes included. Backslash,
// that quote, CR, LF, U+2028, U+2029 and the "/" of "</" (so "</script>"
// cannot end a script element) are escaped; every other character stays.
QString scriptLiteral(const QString &text, QChar quote = u'\'');
// The same rule without the quotes, appended to `out`; for the paths that
// build one long script from many texts.
void appendScriptText(QString &out, QStringView text, QChar quote);
// True when appendScriptText() would append the text unchanged.
bool isPlainScriptText(QStringView text, QChar quote);

// A JSON string, quotes included, that may also stand as it is in a script
// element: backslash and double quote escaped, every control character and
// U+2028, U+2029 as \uXXXX, the "/" of "</" as "\/".
QString json(const QString &text);
// A JSON document (as QJsonDocument writes it, UTF-8) made fit to stand in a
// script element of a page: "</", "<!--", U+2028 and U+2029 escaped.
QByteArray jsonDocumentInScript(QByteArray json);

// HTML character data: &, < and > as character references; quotes stay.
QString htmlText(const QString &text);
void appendHtmlText(QString &out, QStringView text);
// An HTML attribute value in either quotes: &, <, >, " and ' as references
// (' as &#39;: HTML 4 has no &apos;).
QString htmlAttribute(const QString &text);
// XML (and XHTML) character data or attribute value. The rule of
// htmlAttribute(): every reference it writes is XML's too, so the same text
// serves an XHTML page whether the browser reads it as XML or as HTML.
QString xml(const QString &text);

// Named variant for the generated Windows-1250 pages (the address lookup and
// static map googlemap.html): the inside of a script literal in `quote`s. On
// top of scriptLiteral()'s rule "<" and ">" become \x3C and \x3E (these pages
// are XHTML, where neither "<!--" nor "]]>" may appear in a script), every
// other control character and every character Windows-1250 lacks becomes
// \uXXXX, so it reaches the script intact instead of as "?". Kept apart
// because those files are written byte for byte as before.
QString cp1250ScriptText(const QString &text, QChar quote);

// Named variant for the generated version-2 map script (mapapi2.js): a
// double-quoted script literal in printable ASCII, every other character,
// the quote, the backslash and "<" (so no text can end a script element) as
// \uXXXX, so that the literal reads the same whatever character set the
// page that loads the script declares. Kept apart because the script is
// written byte for byte as before.
QByteArray asciiScriptLiteral(const QString &text);

} // namespace escape
