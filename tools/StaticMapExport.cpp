/*
 * Builds a static XHTML map page of the partner positions from the partner query and saves it in
 * Windows-1250. build opens the query if needed and takes the lines from headLines: the markup,
 * the map and icon setup, and the opening of addPoints. It then adds one pointLine per row whose
 * coordinates pass, and then tailLines, which closes addPoints and adds the marker code, the style
 * and the map element. fileContents joins the lines with CRLF and encodes them, save writes them
 * through QSaveFile, and lookupFilePath gives the fixed file path in the application data folder.
 */
#include "tools/StaticMapExport.h"
#include "db/SystemText.h"

#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "text/Cp1250.h"
#include "text/Escape.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

namespace tools
{

namespace
{

// A coordinate text as a bare script number, or nothing when it is not a
// decimal number within +-limit. Leading zeros are dropped ("052.1" would be
// a syntax error in a script); otherwise the text is kept as it is.
std::optional<QString> scriptNumber(const QString &text, double limit)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    // Leading zeros are looked for only after the sign, so the sign stays in front.
    const qsizetype signEnd = i;
    int digits = 0;
    bool point = false;
    // The scan stops at the first character that is neither a digit nor the first point. "1.2.3"
    // stops at the second point and then fails the end check below.
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent is optional but needs at least one digit: "5e" fails, while "5.2e1" passes as
    // 52.
    if (i < t.size() && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ++i;
        if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        int exponentDigits = 0;
        for (; i < t.size() && t.at(i) >= u'0' && t.at(i) <= u'9'; ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    // The range check uses the parsed value, so "9e1" (90) passes as a latitude and "9.1e1" does
    // not.
    if (!ok || !std::isfinite(value) || value < -limit || value > limit)
        return std::nullopt;
    QString out = t;
    qsizetype zeros = 0;
    // Worked example: "+007.5" drops two zeros and becomes "+7.5". A zero followed by a point
    // stays, so "0.5" is unchanged, and "00" becomes "0".
    while (signEnd + zeros + 1 < out.size() && out.at(signEnd + zeros) == u'0' &&
           out.at(signEnd + zeros + 1) >= u'0' && out.at(signEnd + zeros + 1) <= u'9')
        ++zeros;
    out.remove(signEnd, zeros);
    return out;
}

int kindValue(const QString &text, const QString &column)
{
    // Only a truly empty text counts as 0. A text of blanks alone is not empty, trims to "", fails
    // toInt and throws. build catches that and skips the row.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw db::DatabaseError(
            QStringLiteral("'%1' nie jest liczbą całkowitą (pole '%2')").arg(text, column));
    return value;
}

bool sameStatement(const db::Batch &batch, const db::Statement &statement)
{
    // Both dialect texts and the bound values must match. A batch of several statements never
    // matches.
    return batch.size() == 1 && batch.first().tsql == statement.tsql &&
           batch.first().sqlite == statement.sqlite && batch.first().values == statement.values;
}

// Makes the partner query readable. It starts out holding the legacy partner
// query, unopened until the first plot run; the export opens it then rather
// than refusing. Any other text is left to whoever put it there.
void openPartnerQuery(db::Dataset &query)
{
    // An open query is read as it stands, whatever its text.
    if (query.active())
        return;
    const db::Statement legacy = db::sql::legacyPartnerQuery();
    if (query.sql().isEmpty())
        query.setSql(legacy);
    else if (!sameStatement(query.sql(), legacy))
        throw db::DatabaseError(QStringLiteral("Zbiór danych nie jest otwarty"));
    query.open();
}

} // namespace

StaticMapExport::StaticMapExport(StaticMapOptions options) : m_options(std::move(options)) {}

// The ampersand goes in as "&amp;" because it lands inside an XHTML attribute. The key is
// percent-encoded for the URL first and then XML-escaped for the attribute.
QStringList StaticMapExport::headLines() const
{
    const QString separator = m_options.loaderAddress.contains(QLatin1Char('?'))
                                  ? QStringLiteral("&amp;")
                                  : QStringLiteral("?");
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(m_options.apiKey));
    // The pin picture paths are pinAddress followed directly by the file name, for example
    // pinAddress + "mm_20_red.png".
    const QString pins = escape::cp1250ScriptText(m_options.pinAddress, u'"');

    QStringList lines = {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"),
        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">"),
        QStringLiteral("<head>"),
        QStringLiteral(
            "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1250\"/>"),
        QStringLiteral("<title>Simple Google map</title>"),
        QStringLiteral("<!-- The next line carries the map service key -->"),
        QStringLiteral("<script src=\"%1%2file=api&amp;v=2&amp;key=%3\" "
                       "type=\"text/javascript\"></script>")
            .arg(escape::xml(m_options.loaderAddress), separator, escape::xml(key)),
        QStringLiteral("<script type=\"text/javascript\">"),
        QStringLiteral("//<![CDATA["),
        QStringLiteral("var map;"),
        QStringLiteral("var icon0;"),
        QStringLiteral("var icon1;"),
        QStringLiteral("var icon2;"),
        QStringLiteral("var newpoints = new Array();"),
        QStringLiteral("function addLoadEvent(func) {"),
        QStringLiteral("\tvar oldonload = window.onload;"),
        QStringLiteral("\tif (typeof window.onload != 'function') {"),
        QStringLiteral("\t\twindow.onload = func;"),
        QStringLiteral("\t} else {"),
        QStringLiteral("\t\twindow.onload = function() {"),
        QStringLiteral("\t\t\toldonload();"),
        QStringLiteral("\t\t\tfunc();"),
        QStringLiteral("\t\t}"),
        QStringLiteral("\t}"),
        QStringLiteral("}"),
        QStringLiteral("addLoadEvent(loadMap);"),
        QStringLiteral("addLoadEvent(addPoints);"),
        QStringLiteral("function loadMap() {"),
        QStringLiteral("\tmap = new GMap2(document.getElementById(\"map\"));"),
        QStringLiteral("\tmap.addControl(new GLargeMapControl());"),
        QStringLiteral("\tmap.addControl(new GMapTypeControl());"),
        QStringLiteral("\tmap.setCenter(new GLatLng(52.295042284537324, 19.0283203125), 6);"),
        QStringLiteral("\tmap.setMapType(G_NORMAL_MAP);"),
    };
    // Icon i gets colour i: icon0 red, icon1 orange, icon2 blue, the names markerIcon returns.
    const char *const colours[] = {"red", "orange", "blue"};
    for (int i = 0; i < 3; ++i) {
        const QString icon = QStringLiteral("icon%1").arg(i);
        lines << QStringLiteral("\t%1 = new GIcon();").arg(icon)
              << QStringLiteral("\t%1.image = \"%2mm_20_%3.png\";")
                     .arg(icon, pins, QLatin1String(colours[i]))
              << QStringLiteral("\t%1.shadow = \"%2mm_20_shadow.png\";").arg(icon, pins)
              << QStringLiteral("\t%1.iconSize = new GSize(12, 20);").arg(icon)
              << QStringLiteral("\t%1.shadowSize = new GSize(22, 20);").arg(icon)
              << QStringLiteral("\t%1.iconAnchor = new GPoint(9, 34);").arg(icon)
              << QStringLiteral("\t%1.infoWindowAnchor = new GPoint(9, 2);").arg(icon)
              << QStringLiteral("\t%1.infoShadowAnchor = new GPoint(18, 25);").arg(icon);
    }
    // The head ends with addPoints open. The pointLine lines become its body and tailLines closes
    // it, so the three must be joined in that order.
    lines << QStringLiteral("}") << QStringLiteral("function addPoints() {");
    return lines;
}

QStringList StaticMapExport::tailLines(int browserWidth, int browserHeight)
{
    // A browser narrower than the margin gets an empty map rather than a
    // negative size, which the style sheet would drop.
    const int width = qMax(0, browserWidth - 50);
    // Example: a 1024×768 browser gives a 974×718 map, and a 30 pixel wide one gives width 0.
    const int height = qMax(0, browserHeight - 50);
    // Each newpoints entry is read as [latitude, longitude, icon, name, popup], and GPoint takes
    // the longitude first. The "<\/div>" escape keeps "</" out of the script body.
    return {
        QStringLiteral("\tfor (var i = 0; i < newpoints.length; i++) {"),
        QStringLiteral("\t\tvar point = new GPoint(newpoints[i][1], newpoints[i][0]);"),
        QStringLiteral("\t\tvar popuphtml = newpoints[i][4];"),
        QStringLiteral("\t\tvar marker = createMarker(point, newpoints[i][2], popuphtml);"),
        QStringLiteral("\t\tmap.addOverlay(marker);"),
        QStringLiteral("\t}"),
        QStringLiteral("}"),
        QStringLiteral("function createMarker(point, icon, popuphtml) {"),
        QStringLiteral("\tvar popuphtml = \"<div id=\\\"popup\\\">\" + popuphtml + \"<\\/div>\";"),
        QStringLiteral("\tvar marker = new GMarker(point, icon);"),
        QStringLiteral("\tGEvent.addListener(marker, \"click\", function() {"),
        QStringLiteral("\t\tmarker.openInfoWindowHtml(popuphtml);"),
        QStringLiteral("\t});"),
        QStringLiteral("\treturn marker;"),
        QStringLiteral("}"),
        QStringLiteral("//]]>"),
        QStringLiteral("</script>"),
        QStringLiteral("<style type=\"text/css\">"),
        QStringLiteral("div#popup {"),
        QStringLiteral("\tbackground:#EFEFEF;"),
        QStringLiteral("\tborder:1px solid #999999;"),
        QStringLiteral("\tmargin:0px;"),
        QStringLiteral("\tpadding:7px;"),
        QStringLiteral("\twidth:270px;"),
        QStringLiteral("}"),
        QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<div id=\"map\" style=\"width:%1px;height:%2px\"></div>")
            .arg(width)
            .arg(height),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

// Columns are read by name. Any db::DatabaseError thrown here, including a non-integer kind, makes
// build skip the row.
PartnerPoint StaticMapExport::readRow(const db::Dataset &query)
{
    PartnerPoint row;
    row.n = query.fieldByName(QStringLiteral("N"));
    row.e = query.fieldByName(QStringLiteral("E"));
    row.odbiorca = kindValue(query.fieldByName(QStringLiteral("Knt_Rodzaj_Odbiorca")),
                             QStringLiteral("Knt_Rodzaj_Odbiorca"));
    row.konkurencja = kindValue(query.fieldByName(QStringLiteral("Knt_Rodzaj_konkurencja")),
                                QStringLiteral("Knt_Rodzaj_konkurencja"));
    row.nazwa = query.fieldByName(QStringLiteral("NAZWA"));
    row.adres = query.fieldByName(QStringLiteral("ADRES"));
    return row;
}

// Odbiorca 1 with konkurencja 1 gives icon2 (blue), and odbiorca 1 alone gives icon0 (red). Any
// other odbiorca value gives icon1 (orange), whatever konkurencja is.
QString StaticMapExport::markerIcon(int odbiorca, int konkurencja)
{
    if (odbiorca == 1)
        return konkurencja == 1 ? QStringLiteral("icon2") : QStringLiteral("icon0");
    return QStringLiteral("icon1");
}

std::optional<QString> StaticMapExport::pointLine(int number, const PartnerPoint &row)
{
    const std::optional<QString> n = scriptNumber(row.n, 90);
    const std::optional<QString> e = scriptNumber(row.e, 180);
    // A row with either coordinate failing gets no line, and build counts it as skipped. Example
    // of a line that passes: newpoints[0] = new Array(52.1,21.0, icon0, 'Name',
    // '<strong>Name</strong><br />Address');
    if (!n || !e)
        return std::nullopt;
    // The popup is HTML: the texts are escaped for it first, then for the
    // script literal they stand in.
    return QStringLiteral("\tnewpoints[") + QString::number(number) +
           QStringLiteral("] = new Array(") + *n + QLatin1Char(',') + *e + QStringLiteral(", ") +
           markerIcon(row.odbiorca, row.konkurencja) + QStringLiteral(", '") +
           escape::cp1250ScriptText(row.nazwa, u'\'') + QStringLiteral("', '<strong>") +
           escape::cp1250ScriptText(escape::xml(row.nazwa), u'\'') +
           QStringLiteral("</strong><br />") +
           escape::cp1250ScriptText(escape::xml(row.adres), u'\'') + QStringLiteral("');");
}

StaticMapPage StaticMapExport::build(db::Dataset &partnerQuery, int browserWidth,
                                     int browserHeight) const
{
    // Opening comes first, so a query not yet run by a plot is opened with the legacy text. A
    // query holding any other text that is not open throws before any line is built.
    openPartnerQuery(partnerQuery);
    StaticMapPage page;
    page.lines = headLines();
    // Every row is visited from the first. page.points is both the count of lines written and the
    // next entry index.
    for (partnerQuery.first(); !partnerQuery.eof(); partnerQuery.next()) {
        // A row that cannot be read (a column the query lacks) is left out
        // like a row without coordinates; the numbering has no gaps.
        try {
            if (const auto line = pointLine(page.points, readRow(partnerQuery))) {
                page.lines << *line;
                ++page.points;
                continue;
            }
        } catch (const db::DatabaseError &) {
        }
        // Reached both by a row that could not be read and by one whose coordinates did not pass.
        ++page.skipped;
    }
    page.lines << tailLines(browserWidth, browserHeight);
    return page;
}

QByteArray StaticMapExport::fileContents(const QStringList &lines)
{
    // CRLF follows every line, the last included. The text is encoded to Windows-1250 to match the
    // charset declared in the page's meta element.
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return cp1250::encode(text);
}

void StaticMapExport::save(const QStringList &lines, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A throw before
    // commit leaves any existing file as it was, since the unfinished save is discarded.
    QSaveFile file(path);
    const auto fail = [&] {
        throw ToolError(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(path), db::fileErrorText(file)));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    const QByteArray bytes = fileContents(lines);
    // A short write counts as a failure just like a failed commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail();
}

QString lookupFilePath()
{
    // The folder is created when missing. The file name is fixed, so each save replaces the
    // previous page.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/googlemap.html");
}

} // namespace tools
