/*
 * Builds and writes the map script and pin pictures that the generated version-2 pages load.
 * scriptText() assembles one UTF-8 script from the program's resources in a fixed order: Leaflet's
 * style sheet with its pictures inlined, Leaflet's code, the zorvikApiSettings object built from
 * MapSettings, the geocoder request code, then the version-2 calls. write() creates the folder,
 * saves that script and each picture, and returns loaderUrl(). The resource bundle is registered
 * on first construction, before anything is read.
 */
#include "map/CompatScript.h"
#include "db/SystemText.h"

#include "text/Escape.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

// The resource bundle lives in a static library; register it (once) before
// reading.
static int registerMapResources()
{
    Q_INIT_RESOURCE(zorvik_map_web);
    return 0;
}

static void initCompatResources()
{
    // A function-local static is initialised once, so Q_INIT_RESOURCE runs only on the first call,
    // however many CompatScript objects are made.
    static const int registered = registerMapResources();
    Q_UNUSED(registered);
}

namespace webmap
{

namespace
{

// The generated pages draw tiles from an address; "offline" (the interactive
// page's bundled outlines) is none, so they take the default map tiles.
QString tileUrlForPages(const MapSettings &settings)
{
    // The match ignores case, so "Offline" also falls back to the tile address of a
    // default-constructed MapSettings.
    if (settings.tileUrl.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0)
        return MapSettings().tileUrl;
    return settings.tileUrl;
}

const QLatin1String resourceRoot(":/zorvik/map/");

QByteArray resource(const QString &path)
{
    // A missing resource gives an empty array, and callers treat empty as absent, so an empty
    // resource file counts as absent too.
    QFile f(resourceRoot + path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray dataUrl(const QString &path)
{
    return QByteArrayLiteral("data:image/png;base64,") + resource(path).toBase64();
}

QString folderUrl(const QString &folder)
{
    return QUrl::fromLocalFile(QDir(folder).absolutePath() + QLatin1Char('/'))
        .toString(QUrl::FullyEncoded);
}

} // namespace

CompatScript::CompatScript(const MapSettings &settings) : m_settings(settings)
{
    initCompatResources();
}

QString CompatScript::scriptFileName()
{
    return QStringLiteral("mapapi2.js");
}

QString CompatScript::iconFolderName()
{
    return QStringLiteral("mapfiles");
}

QStringList CompatScript::pictureNames()
{
    return {QStringLiteral("mm_20_red.png"), QStringLiteral("mm_20_orange.png"),
            QStringLiteral("mm_20_blue.png"), QStringLiteral("mm_20_shadow.png"),
            QStringLiteral("kml/pal3/icon52.png")};
}

QString CompatScript::defaultKey()
{
    return QStringLiteral("ZorvikKontrahentow");
}

QString CompatScript::iconUrl(const QString &folder, const QString &name)
{
    return folderUrl(folder) + iconFolderName() + QLatin1Char('/') + name;
}

QString CompatScript::loaderUrl(const QString &folder) const
{
    // Without apiV2Url the page loads the script written into the folder itself.
    const QString base =
        m_settings.apiV2Url.isEmpty() ? folderUrl(folder) + scriptFileName() : m_settings.apiV2Url;
    const QString key = m_settings.apiV2Key.isEmpty() ? defaultKey() : m_settings.apiV2Key;
    return base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QLatin1String("file=api&v=2&key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QByteArray CompatScript::scriptText(const QString &folder) const
{
    QByteArray css = resource(QStringLiteral("leaflet/leaflet.css"));
    QByteArray leaflet = resource(QStringLiteral("leaflet/leaflet.js"));
    // The geocoder request is the interactive page's own, then the calls.
    const QByteArray request = resource(QStringLiteral("georequest.js"));
    const QByteArray calls = resource(QStringLiteral("compat/gmap2.js"));
    // Any absent part makes the whole text empty, which write() reports as a missing script.
    if (css.isEmpty() || leaflet.isEmpty() || request.isEmpty() || calls.isEmpty())
        return QByteArray();
    // The sheet's own pictures go inline: it is no longer beside them.
    for (const char *name : {"layers-2x.png", "layers.png", "marker-icon.png"}) {
        const QString path = QStringLiteral("leaflet/images/") + QLatin1String(name);
        // The sheet is injected into the page, so "url(images/…)" would resolve against the page's
        // folder. Each occurrence is replaced with a data URL instead.
        css.replace(QByteArray("url(images/") + name + ')', "url(" + dataUrl(path) + ')');
    }
    // Everything from the last source-map comment on is dropped, so the browser does not look for
    // a map file beside mapapi2.js.
    const qsizetype mapLine = leaflet.lastIndexOf("//# sourceMappingURL=");
    if (mapLine >= 0)
        leaflet.truncate(mapLine);

    // These three bytes are the UTF-8 byte order mark.
    QByteArray out("\xEF\xBB\xBF");
    out += "// Map script of the generated pages: Leaflet, the map settings and the\n"
           "// version-2 calls the pages make. The program writes it anew with each page.\n";
    out += "(function () {\n  var style = document.createElement('style');\n"
           "  style.type = 'text/css';\n  style.appendChild(document.createTextNode(";
    out += escape::asciiScriptLiteral(QString::fromUtf8(css));
    out += "));\n  (document.head || document.getElementsByTagName('head')[0] ||"
           " document.documentElement).appendChild(style);\n})();\n";
    out += leaflet;
    // The settings object comes after Leaflet and before the request and call code appended below
    // it. The two data URLs go in unescaped, since base64 text has no quotes or backslashes.
    out += "\nvar zorvikApiSettings = {\n  tileUrl: " +
           escape::asciiScriptLiteral(tileUrlForPages(m_settings)) +
           ",\n  tileAttribution: " + escape::asciiScriptLiteral(m_settings.tileAttribution) +
           ",\n  geocoderUrl: " + escape::asciiScriptLiteral(m_settings.geocoderUrl) +
           ",\n  satelliteTileUrl: " + escape::asciiScriptLiteral(m_settings.satelliteTileUrl) +
           ",\n  iconBase: " +
           escape::asciiScriptLiteral(folderUrl(folder) + iconFolderName() + QLatin1Char('/')) +
           ",\n  defaultIcon: \"" + dataUrl(QStringLiteral("leaflet/images/marker-icon.png")) +
           "\",\n  defaultShadow: \"" +
           dataUrl(QStringLiteral("leaflet/images/marker-shadow.png")) + "\"\n};\n";
    out += request;
    out += calls;
    return out;
}

QString CompatScript::write(const QString &folder, QString *error) const
{
    // fail sets *error only when a pointer was given, and returns the empty text write() ends
    // with.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("Nie można utworzyć folderu %1").arg(folder));

    // The parent folder is made per file, so nested names such as kml/pal3/icon52.png work.
    // QSaveFile replaces the target only on commit(), and a short write counts as a failure.
    const auto save = [](const QString &path, const QByteArray &bytes, QString *why) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            *why =
                QStringLiteral("Nie można utworzyć folderu %1").arg(QFileInfo(path).absolutePath());
            return false;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            *why =
                QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, db::fileErrorText(file));
            return false;
        }
        return true;
    };

    const QByteArray script = scriptText(folder);
    if (script.isEmpty())
        return fail(QStringLiteral("Brak skryptu mapy w programie"));
    QString why;
    // The first failure stops the run; files already saved stay in place.
    if (!save(dir.filePath(scriptFileName()), script, &why))
        return fail(why);
    for (const QString &name : pictureNames()) {
        const QByteArray png = resource(QStringLiteral("compat/mapfiles/") + name);
        if (png.isEmpty())
            return fail(QStringLiteral("Brak obrazka %1 w programie").arg(name));
        if (!save(dir.filePath(iconFolderName() + QLatin1Char('/') + name), png, &why))
            return fail(why);
    }
    // The loader address is returned only once the script and every picture are saved.
    return loaderUrl(folder);
}

} // namespace webmap
