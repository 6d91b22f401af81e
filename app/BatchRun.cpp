/*
 * Runs the windowless jobs (plot all, REGON import, route plan, territories, review) and returns a
 * BatchExit code for each. Every job installs a standard error sink for its messages, then reads
 * the settings file and checks for a server name. It then prepares a session whose connection
 * rebuilds its parameters from the read fields before each attempt. Result lines pass through
 * singleLine into one shared UTF-8 buffer, which a timer and the end of each job write to standard
 * output. Standard output is flushed before anything goes to standard error, so the order holds on
 * a shared terminal. Each job clears the connection's beforeConnect hook before its fields go out
 * of scope.
 */
#include "app/BatchRun.h"
#include "areas/TerritoryFile.h"
#include "areas/TerritoryIndex.h"
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "plot/GeocodeCache.h"
#include "plot/PlotRun.h"
#include "plot/TownLookup.h"
#include "review/ReviewScan.h"
#include "route/PartnerStops.h"
#include "route/RouteExport.h"
#include "route/RoutePlanner.h"
#include "route/StartPlace.h"
#include "session/Session.h"
#include "settings/AppSettings.h"
#include "settings/CredentialStore.h"
#include "settings/SettingsFile.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"
#include "tools/RegonImport.h"
#include "tools/TerritoryList.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{

// Log lines are gathered in UTF-8 and written in large pieces; a timer and
// the end of the run write and flush what is gathered (flushOut), so that a
// long run shows its progress as it goes without a system call, or even a
// copy of its own, per partner.
QByteArray &outBuffer()
{
    // One buffer for the whole process, shared by printOut, writeOut and flushOut.
    static QByteArray buffer;
    return buffer;
}

// Writes the gathered bytes without flushing the stream; flushOut adds the flush.
void writeOut()
{
    QByteArray &buffer = outBuffer();
    if (!buffer.isEmpty())
        std::fwrite(buffer.constData(), 1, size_t(buffer.size()), stdout);
    buffer.clear();
}

// Called before anything is written to standard error, so earlier log lines appear before the
// notice.
void flushOut()
{
    writeOut();
    std::fflush(stdout);
}

// Appends one sanitised line plus '\n' to the buffer and writes the buffer once it holds 64 KiB.
// Reserving 1 KiB beyond that lets the line that crosses the limit usually fit without a
// reallocation.
void printOut(const QString &line)
{
    constexpr qsizetype writeAt = 64 * 1024;
    QByteArray &buffer = outBuffer();
    if (buffer.capacity() < writeAt + 1024)
        buffer.reserve(writeAt + 1024);
    const QString text = singleLine(line);
    QStringEncoder utf8(QStringEncoder::Utf8);
    const qsizetype at = buffer.size();
    // requiredSpace gives an upper bound on the UTF-8 bytes for that many UTF-16 units, and +1
    // leaves room for the newline. For "Łódź" (4 units, 7 bytes), the array first grows by the
    // bound and is then truncated back to the bytes actually written.
    buffer.resize(at + utf8.requiredSpace(text.size()) + 1);
    char *end = utf8.appendToBuffer(buffer.data() + at, text);
    *end++ = '\n';
    buffer.truncate(end - buffer.constData());
    if (buffer.size() >= writeAt)
        writeOut();
}

// Drops every Qt message except a fatal one. A fatal message is written at once with its prefix
// and flushed, because Qt aborts the process after the handler returns.
void quietMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg)
        return;
    const QByteArray bytes = (QStringLiteral("Błąd krytyczny: ") + message).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void appendChromiumFlag(QByteArray &flags, const QByteArray &flag)
{
    // The flag's name is the part before '=': "--log-level=3" gives "--log-level". A flag without
    // '=' is its own name.
    const QByteArray name = flag.left(flag.indexOf('=') < 0 ? flag.size() : flag.indexOf('='));
    // If the name already appears anywhere in the environment's flags, the flag is skipped, so a
    // value the user set, such as --log-level=1, stays in force.
    if (flags.contains(name))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
}

// Without a window to fill in, the user must know which file to edit.
QString firstRunText(const QString &settingsPath)
{
    // The path is made absolute, so a relative --settings value still names a file the user can
    // find.
    return QStringLiteral("Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL "
                          "(brak nazwy serwera w pliku ustawień %1).")
        .arg(QDir::toNativeSeparators(QFileInfo(settingsPath).absoluteFilePath()));
}

// The session as the main window sets it up: notices through the sink, the
// connection with the settings' driver and parameters ("Zaloguj" takes them
// before every connection attempt).
db::Connection *prepareSession(session::Session &session, const settings::SettingsFile &file,
                               const settings::FormFields &fields)
{
    // Notices go through ui::ShowMessage, which in every job here reaches the StderrSink installed
    // by that job's ScopedSink.
    session.notice = [](const QString &text) { ui::ShowMessage(text); };
    db::Connection *connection = session.ADConnection1();
    connection->setOdbcDriver(settings::readOdbcDriver(file));
    connection->setEncryption(settings::readEncryption(file));
    connection->setLoginTimeout(settings::readLoginTimeout(file));
    // The hook captures `fields` by reference, so every connection attempt rebuilds the parameters
    // from the current values. The run functions reset the hook to nullptr before `fields` is
    // destroyed.
    connection->beforeConnect = [connection, &fields] {
        connection->setParams(db::buildConnectionParams(fields.Edit7, fields.Edit8, fields.Edit11,
                                                        fields.Edit12, fields.CheckBox1));
    };
    return connection;
}

} // namespace

// Must run before the QApplication exists, since the platform and the browser engine flags are
// read from the environment when they start.
void prepareBatchProcess()
{
    // The offscreen platform is chosen only when none of DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM is set. A platform the user names is never overridden.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessageHandler);
    // The browser engine's own log goes to standard error past Qt.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The flags are appended to whatever the environment already holds, rather than replacing it.
    appendChromiumFlag(flags, "--disable-logging");
    appendChromiumFlag(flags, "--log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QString singleLine(const QString &text)
{
    const auto breaks = [](char16_t c) {
        switch (c) {
        case u'\r':
        case u'\n':
        case u'\v':
        case u'\f':
        // U+0085 also falls in the hidden range below, but breaks is tested first, so it becomes a
        // blank rather than "\x85".
        case 0x85:   // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            return true;
        default:
            return false;
        }
    };
    // Control codes (terminal escape sequences among them) and the marks that
    // turn the direction of text could rewrite what a terminal or a log
    // viewer shows: they are printed as their codes.
    const auto hidden = [](char16_t c) {
        // This covers C0 controls (tab included, so it prints as "\x09"), DEL and the C1 range,
        // the Arabic letter mark, the left-to-right and right-to-left marks, the embeddings and
        // overrides U+202A to U+202E, and the isolates U+2066 to U+2069.
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    // Nearly every line has none: it is not copied then.
    if (std::none_of(text.cbegin(), text.cend(),
                     [&](QChar c) { return breaks(c.unicode()) || hidden(c.unicode()); }))
        return text;
    QString line;
    // The 16 extra units leave room for a few escapes, each of which grows a character to four or
    // six.
    line.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (breaks(u))
            line += QLatin1Char(' ');
        else if (hidden(u))
            line += u < 0x100 ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                              : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

namespace
{
// --export: every placed pin, with its partner's code and name, from the
// run's own list.
bool exportPlacedPins(session::Session &session, const plot::PlotRun &run,
                      const webmap::WebMapPage &page, const QString &path)
{
    bool written = false;
    ui::guard([&] {
        QString error;
        tools::ShownPins pins(run.placedPins(), {true, true, true});
        if (tools::exportFormatOf(path) == tools::ExportFormat::Csv)
            pins.readAddresses(session);
        written = tools::exportPins(path, pins, page.settings().tileUrl, &error);
        if (!written)
            ui::ShowMessage(error);
    });
    return written;
}
// The settings file of a batch form that works on the database: read with
// its connection values. False (the message shown) when it is missing,
// unreadable or names no server.
bool readBatchSettings(const QString &settingsPath, std::optional<settings::SettingsFile> &file,
                       settings::FormFields &fields)
{
    if (!QFileInfo::exists(settingsPath)) {
        ui::ShowMessage(QStringLiteral("Plik ustawień nie istnieje: %1")
                            .arg(QDir::toNativeSeparators(settingsPath)));
        return false;
    }
    // The file object is built inside the caller's optional, so the caller can keep a reference to
    // it for the rest of the job.
    file.emplace(settingsPath, settings::credentialStore());
    QString readError;
    // Only a non-empty error text counts as failure here; the return value of restore is not
    // consulted.
    file->restore(fields, &readError);
    if (!readError.isEmpty()) {
        ui::ShowMessage(readError);
        return false;
    }
    if (fields.Edit7.isEmpty()) {
        ui::ShowMessage(firstRunText(settingsPath));
        return false;
    }
    return true;
}

} // namespace

// Unlike the other jobs, a missing or unreadable settings file and a missing server name all end
// with FirstRun (3) rather than Error.
int runPlotAll(QApplication &app, const QString &settingsPath, const QString &unplacedPath,
               const QString &exportPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);

    // The settings as the main window would restore them; a job whose file
    // is missing or unreadable says which file it is.
    if (!QFileInfo::exists(settingsPath)) {
        ui::ShowMessage(QStringLiteral("Plik ustawień nie istnieje: %1")
                            .arg(QDir::toNativeSeparators(settingsPath)));
        return int(BatchExit::FirstRun);
    }
    const settings::SettingsFile file(settingsPath, settings::credentialStore());
    settings::FormFields fields;
    QString readError;
    // `restored` is kept because it decides, together with the file's existence, whether the
    // settings are saved at the end.
    const bool restored = file.restore(fields, &readError);
    if (!readError.isEmpty()) {
        ui::ShowMessage(readError);
        return int(BatchExit::FirstRun);
    }

    // The first-run test.
    if (fields.Edit7.isEmpty()) {
        ui::ShowMessage(firstRunText(settingsPath));
        return int(BatchExit::FirstRun);
    }

    session::Session session;
    db::Connection *connection = prepareSession(session, file, fields);
    const webmap::MapSettings mapSettings = settings::readMapSettings(file);
    plot::EventLoopWait wait;
    plot::PlotRun run(session, wait);
    run.configure(mapSettings);
    run.setColor(webmap::ColorToHtml(1));
    // Pins are kept only when an export path is given; the second argument is true only for an
    // HTML export.
    run.setKeepPins(!exportPath.isEmpty(),
                    tools::exportFormatOf(exportPath) == tools::ExportFormat::Html);

    // A click on "Mapa" after the first-run test: the attribute definitions
    // and the plot run, each error reported through the sink. The partners
    // are read while the map page starts up.
    const bool prepared = ui::guard([&] {
        session.ensureCoordinateAttributes();
        run.prepare(QStringLiteral("0"), QString());
    });

    webmap::WebMapPage page(QWebEngineProfile::defaultProfile(), mapSettings);
    // No view shows the page here; a page the engine takes for hidden gets
    // its timers slowed down, and the markers would be placed at that pace.
    page.page()->setVisible(true);
    QObject::connect(&page, &webmap::WebMapPage::alert,
                     [](const QString &text) { ui::ShowMessage(text); });
    session.setMapPage(&page);

    bool started = false;
    // Every log line of the run goes through the shared buffer, so it is sanitised and written in
    // batches.
    QObject::connect(&run, &plot::PlotRun::logLine, &printOut);
    // A run that never emits started ends with Error, even when the sink holds no error.
    QObject::connect(&run, &plot::PlotRun::started, [&] { started = true; });
    // The geocoder cannot be reached: said once, on standard error.
    QObject::connect(&run, &plot::PlotRun::notice, [](const QString &text) {
        flushOut();
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    });

    QTimer flusher;
    QObject::connect(&flusher, &QTimer::timeout, [] { flushOut(); });
    // The timer fires only while events are processed during the run, so output appears at most
    // about 250 ms after it is logged.
    flusher.start(250);

    if (prepared) {
        ui::guard([&] {
            // The stop request is cleared before the run, so no earlier request can end it at
            // once.
            session.setPlotStopRequested(false);
            run.run(QStringLiteral("0"), QString());
        });
    }

    // For example, a sink error gives 2 whatever the counts. A started run with 0 not found and
    // the geocoder reachable gives 0; with 3 not found it gives 1. A failed unplaced CSV or pin
    // export then overrides the result with 2.
    BatchExit code;
    if (sink.anyError()) {
        code = BatchExit::Error;
    } else if (!started) {
        code = BatchExit::Error;
    } else {
        printOut(QStringLiteral("Aktualnych: %1, Nowych: %2, Nie znalezionych: %3")
                     .arg(run.currentCount())
                     .arg(run.newCount())
                     .arg(run.notFoundCount()));
        code = run.notFoundCount() > 0 || run.geocoderUnreachable() ? BatchExit::NotFound
                                                                    : BatchExit::Done;
        QString error;
        if (!unplacedPath.isEmpty() &&
            !plot::saveUnplacedCsv(unplacedPath, run.unplaced(), &error)) {
            ui::ShowMessage(error);
            code = BatchExit::Error;
        }
        if (!exportPath.isEmpty() && !exportPlacedPins(session, run, page, exportPath))
            code = BatchExit::Error;
    }
    // The summary is written out before the settings are saved, since saving may print an error on
    // standard error.
    flushOut();
    // The main window writes its settings when it closes; so does the batch
    // mode, with the values it read.
    QString saveError;
    // Settings are saved when they were restored or the file still exists; a failed save is shown
    // only when it comes with error text.
    if ((restored || QFile::exists(settingsPath)) && !file.save(fields, &saveError) &&
        !saveError.isEmpty())
        ui::ShowMessage(saveError);
    connection->beforeConnect = nullptr;
    return int(code);
}

// Every failure here, the settings file included, ends with Error (2).
int runImportRegon(QApplication &app, const QString &settingsPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);
    const int failed = int(BatchExit::Error);

    std::optional<settings::SettingsFile> settingsFile;
    settings::FormFields fields;
    if (!readBatchSettings(settingsPath, settingsFile, fields))
        return failed;
    const settings::SettingsFile &file = *settingsFile;

    session::Session session;
    db::Connection *connection = prepareSession(session, file, fields);
    // The positions imported keep their origin in the geocoding cache file.
    const webmap::MapSettings mapSettings = settings::readMapSettings(file);
    // The provenance store uses the cache file named in the settings, or the default cache path
    // when none is named.
    review::ProvenanceStore::setDefaultPath(mapSettings.geocodeCacheFile.isEmpty()
                                                ? plot::GeocodeCache::defaultPath()
                                                : mapSettings.geocodeCacheFile);
    tools::RegonImportResult result;
    const bool done = ui::guard([&] {
        db::AttributeIds ids;
        result = tools::importRegonCoordinates(*session.ADQuery1(), *session.Qinsert(), ids,
                                               session.notice);
    });
    // The hook is cleared before the result is checked, so the failing path clears it too.
    connection->beforeConnect = nullptr;
    if (!done)
        return failed;
    printOut(tools::regonImportSummary(result));
    flushOut();
    return int(BatchExit::Done);
}

// The settings file and the codes file are checked before the server name, so a bad or empty codes
// file is reported even in an unconfigured install.
int runPlanRoute(QApplication &app, const QString &settingsPath, const QString &codesPath,
                 const QString &outPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);
    const int failed = int(BatchExit::Error);

    if (!QFileInfo::exists(settingsPath)) {
        ui::ShowMessage(QStringLiteral("Plik ustawień nie istnieje: %1")
                            .arg(QDir::toNativeSeparators(settingsPath)));
        return failed;
    }
    const settings::SettingsFile file(settingsPath, settings::credentialStore());
    settings::FormFields fields;
    QString readError;
    // As in readBatchSettings, only a non-empty error text stops the job.
    file.restore(fields, &readError);
    if (!readError.isEmpty()) {
        ui::ShowMessage(readError);
        return failed;
    }
    QStringList codes;
    QString error;
    if (!route::readCodesFile(codesPath, &codes, &error)) {
        ui::ShowMessage(error);
        return failed;
    }
    if (codes.isEmpty()) {
        ui::ShowMessage(QStringLiteral("Plik z kodami nie zawiera żadnego kodu: %1")
                            .arg(QDir::toNativeSeparators(codesPath)));
        return failed;
    }
    if (fields.Edit7.isEmpty()) {
        ui::ShowMessage(firstRunText(settingsPath));
        return failed;
    }

    session::Session session;
    db::Connection *connection = prepareSession(session, file, fields);
    route::PartnerLookup found;
    const bool read = ui::guard([&] { found = route::lookUpPartners(connection, codes); });
    connection->beforeConnect = nullptr;
    if (!read)
        return failed;
    if (!found.unknown.isEmpty()) {
        // Every unknown code is reported before the job fails, each forced onto one line.
        for (const QString &code : found.unknown)
            ui::ShowMessage(QStringLiteral("Nieznany kod kontrahenta: %1").arg(singleLine(code)));
        return failed;
    }
    // Partners without a position are only warned about; they are left out of the plan and make
    // the exit code 1.
    for (const QString &code : found.withoutPosition)
        ui::ShowMessage(QStringLiteral("Kontrahent %1 nie ma położenia: pominięty w trasie.")
                            .arg(singleLine(code)));
    if (found.stops.isEmpty()) {
        ui::ShowMessage(QStringLiteral("Żaden z kontrahentów nie ma położenia: nie ma czego "
                                       "zaplanować."));
        return failed;
    }

    route::RouteRequest request;
    request.settings = settings::readRouteSettings(file);
    request.stops = found.stops;
    // A start place is resolved only when the route settings name one. If it cannot be resolved,
    // hasStart stays false and the route begins at its first stop.
    if (!request.settings.start.isEmpty()) {
        const webmap::MapSettings mapSettings = settings::readMapSettings(file);
        const route::StartPlace start = route::resolveStart(
            request.settings.start, mapSettings.geocoderUrl,
            mapSettings.geocodeCacheFile.isEmpty() ? plot::GeocodeCache::defaultPath()
                                                   : mapSettings.geocodeCacheFile);
        if (start.ok) {
            request.hasStart = true;
            request.start = start.at;
            request.startLabel = start.label;
        } else {
            ui::ShowMessage(start.error +
                            QStringLiteral(" Trasa zaczyna się u pierwszego kontrahenta."));
        }
    }
    const route::RoutePlan plan = route::planRoute(request);
    for (const QString &notice : plan.notices)
        ui::ShowMessage(notice);
    // Days and the stops within each day are numbered from 1: the third stop of the second day
    // prints as "DZIEŃ 2. 3. ...". The multi-argument arg fills %3 to %6 with code, name, address
    // and arrival time.
    for (int d = 0; d < plan.days.size(); ++d) {
        int k = 0;
        for (const route::PlannedStop &p : plan.days[d].stops)
            printOut(
                QStringLiteral("DZIEŃ %1. %2. %3 %4, %5, %6")
                    .arg(d + 1)
                    .arg(++k)
                    .arg(p.stop.code, p.stop.name, p.stop.address, route::clockText(p.arrivalSec)));
    }
    printOut(route::planSummary(plan));
    // The plan is printed and flushed before the output file is written, so it is shown even when
    // writing fails.
    flushOut();
    if (!outPath.isEmpty() && !route::writePlanFile(plan, outPath, &error)) {
        ui::ShowMessage(error);
        return failed;
    }
    return int(found.withoutPosition.isEmpty() ? BatchExit::Done : BatchExit::NotFound);
}

// The areas file is loaded before the database is touched; the database is only read.
int runTerritories(QApplication &app, const QString &settingsPath, const QString &csvPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);
    const int failed = int(BatchExit::Error);

    std::optional<settings::SettingsFile> settingsFile;
    settings::FormFields fields;
    if (!readBatchSettings(settingsPath, settingsFile, fields))
        return failed;
    const settings::SettingsFile &file = *settingsFile;

    // The areas first: a job with a wrong areas file need not wait for the
    // database.
    const QString areasPath =
        areas::TerritoryFile::pathOr(settings::readMapSettings(file).territoriesFile);
    if (!QFileInfo::exists(areasPath)) {
        ui::ShowMessage(QStringLiteral("Plik obszarów nie istnieje: %1")
                            .arg(QDir::toNativeSeparators(areasPath)));
        return failed;
    }
    areas::TerritoryFile areaFile(areasPath);
    QList<areas::Territory> territories;
    QString areaError;
    if (!areaFile.load(&territories, &areaError)) {
        ui::ShowMessage(areaError);
        return failed;
    }

    session::Session session;
    db::Connection *connection = prepareSession(session, file, fields);
    QList<tools::ListedPartner> partners;
    const bool read = ui::guard([&] { partners = tools::readPlacedPartners(session); });
    connection->beforeConnect = nullptr;
    if (!read)
        return failed;

    // Each placed partner's point is assigned to an area or to none; those assignments feed both
    // the CSV rows and the summary.
    const areas::Assignment assignment =
        areas::TerritoryIndex(territories).assign(tools::placedPoints(partners));
    QString writeError;
    if (!tools::writeTerritoryCsv(csvPath, tools::territoryRows(territories, partners, assignment),
                                  &writeError)) {
        ui::ShowMessage(writeError);
        return failed;
    }
    // The per-area summary is printed only after the CSV has been written.
    for (const QString &line : tools::territorySummary(territories, assignment))
        printOut(line);
    flushOut();
    return int(BatchExit::Done);
}

int runReview(QApplication &app, const QString &settingsPath, const QString &csvPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);
    const int failed = int(BatchExit::Error);

    std::optional<settings::SettingsFile> settingsFile;
    settings::FormFields fields;
    if (!readBatchSettings(settingsPath, settingsFile, fields))
        return failed;
    const settings::SettingsFile &file = *settingsFile;

    session::Session session;
    db::Connection *connection = prepareSession(session, file, fields);
    const webmap::MapSettings mapSettings = settings::readMapSettings(file);
    const QString cachePath = mapSettings.geocodeCacheFile.isEmpty()
                                  ? plot::GeocodeCache::defaultPath()
                                  : mapSettings.geocodeCacheFile;

    QList<review::Partner> partners;
    // A failed read clears the hook before returning, just as the normal path does after the
    // check.
    if (!ui::guard([&] { partners = review::readPartners(*connection); })) {
        connection->beforeConnect = nullptr;
        return failed;
    }
    // The stored provenance is looked up in the cache file under a key derived from the connected
    // database.
    const review::ProvenanceStore store(cachePath, review::DatabaseKey::of(*connection));
    plot::GeocodeCache cache(cachePath);
    plot::EventLoopWait wait;
    // The page (and with it the geocoder) is started only when a town is not
    // in the cache.
    std::unique_ptr<webmap::WebMapPage> page;
    std::unique_ptr<plot::TownLookup> towns;
    bool pageFailed = false;
    // The first call that needs a town builds the map page and the town lookup. If the page fails
    // to start, pageFailed makes every later call return nullopt without retrying. The cache is
    // handed over only when it opened.
    const review::TownLocator locator = [&](const QString &postal,
                                            const QString &city) -> std::optional<review::LatLon> {
        if (!towns) {
            if (pageFailed)
                return std::nullopt;
            pageFailed = !ui::guard([&] {
                page = std::make_unique<webmap::WebMapPage>(QWebEngineProfile::defaultProfile(),
                                                            mapSettings);
                // Marked visible for the same reason as in runPlotAll: a hidden page would have
                // its timers slowed.
                page->page()->setVisible(true);
                page->ensureMapPage();
                page->flush();
            });
            if (pageFailed)
                return std::nullopt;
            towns =
                std::make_unique<plot::TownLookup>(*page, cache.isOpen() ? &cache : nullptr, wait);
            towns->setIntervalMs(mapSettings.geocodeIntervalMs);
            towns->setWaitMs(mapSettings.geocodeWaitMs);
            towns->setRetryNotFoundDays(mapSettings.retryNotFoundDays);
        }
        return towns->locate(postal, city);
    };
    review::CheckOptions options;
    options.farFromTownKm = mapSettings.farFromTownKm;
    const QList<review::Finding> findings =
        review::findDoubtful(partners, store.all(), store.kept(), locator, options);
    connection->beforeConnect = nullptr;
    // Any error reported during the check, such as a failed page start in the locator, ends the
    // job before the CSV is written.
    if (sink.anyError())
        return failed;

    QString error;
    if (!tools::writeFileAtomically(csvPath, tools::csvDocument(review::csvRows(findings)),
                                    &error)) {
        ui::ShowMessage(error);
        return failed;
    }
    const int count = review::partnerCount(findings);
    printOut(QStringLiteral("Do sprawdzenia: %1").arg(count));
    flushOut();
    // The count is of partners rather than findings, so one partner with two reasons counts once.
    // Any count above zero gives 1.
    return count > 0 ? int(BatchExit::NotFound) : int(BatchExit::Done);
}
