#pragma once

#include <QString>

namespace review
{

// An address as compared for "address changed": letter case, blanks and
// punctuation, the marks of Polish letters and the usual street-kind
// abbreviations ("ul.", "ulica", "al." / "aleja" / "aleje", "pl." / "plac",
// "os." / "osiedle") make no difference; anything else does.
QString normalizedAddress(const QString &address);
bool sameAddress(const QString &a, const QString &b);

} // namespace review
