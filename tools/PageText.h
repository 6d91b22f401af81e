#pragma once

#include <QChar>
#include <QString>

// Texts placed into the generated Windows-1250 map pages.
namespace tools
{

// Text for the inside of a JavaScript string literal in `quote`s, in a script
// element of an HTML or XHTML page. Backslash, the quote, line ends and the
// line and paragraph separators are escaped; "<" and ">" too, so that no
// "</script", "<!--" or "]]>" can appear; and so is every character the page's
// code page lacks, so it reaches the script intact instead of as "?".
// Ordinary texts come out unchanged.
QString jsInner(const QString &text, QChar quote);

// Text as HTML character data or attribute value.
QString html(const QString &text);

} // namespace tools
