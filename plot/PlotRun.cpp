#include "plot/PlotRun.h"

#include "db/Connection.h"
#include "db/CoordinateStore.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/Statements.h"
#include "map/MapPage.h"
#include "map/MapSettings.h"
#include "plot/GeocodeCache.h"
#include "plot/PlotFeed.h"
#include "review/Provenance.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <deque>
#include <limits>
#include <stdexcept>

namespace plot
{

namespace
{

// While partners with stored coordinates are placed one after another, the
// windows are repainted, input is handled and batches go to the page at least
// this often.
constexpr qint64 pumpIntervalMs = 5;
// Markers at stored positions go to the page this many at a time.
constexpr int markerBatch = 500;
// Found positions are committed this many partners, or this many
// milliseconds, at a time: a kill loses no more than that, and the next run
// asks for them again (from the cache, which keeps the answers).
constexpr int storeGroupPartners = 200;
constexpr int storeGroupMs = 1000;
// Partners read ahead of the first one not yet finished, at most.
constexpr size_t maxReadAhead = 5000;
// While the rows are still being read and nothing else is to be done, the
// walk looks at the windows and the page at least this often.
constexpr int feedWaitMs = 20;

// How one attempt of a partner ended.
struct Outcome {
    enum Kind {
        Found,             // asked (or remembered) and found
        NotFound,          // asked: the geocoder knows no such place
        Failed,            // asked: the geocoder answered with an error
        Unreachable,       // asked: no answer (refused, timed out)
        SkippedNotFound,   // not asked: not found on `since`
        SkippedEmpty,      // not asked: nothing to search for
        SkippedUnreachable // not asked: the geocoder is unreachable
    };
    Kind kind;
    QString form; // the address form as sent
    QString latitude;
    QString longitude;
    QDate since;
};

// A partner between being read and being logged.
struct Job {
    PlotRow row;
    bool stored = false;
    bool placed = false;     // stored, and the position is a number
    QString currentLine;     // the log line of a stored partner
    QList<Outcome> outcomes; // attempt i + 1 at index i
    int logged = 0;          // outcomes logged so far
    int requestId = 0;       // the request in flight, 0 when none
    qint64 started = 0;      // when that request started
    qint64 deadline = 0;     // when it times out

    bool settled() const
    {
        if (stored)
            return true;
        if (outcomes.isEmpty())
            return false;
        const Outcome::Kind last = outcomes.constLast().kind;
        return last == Outcome::Found || last == Outcome::SkippedUnreachable ||
               outcomes.size() >= 3;
    }
};

review::Source sourceOf(AddressForm form)
{
    switch (form) {
    case AddressForm::City:
        return review::Source::GeocodedCity;
    case AddressForm::Postal:
        return review::Source::GeocodedPostal;
    case AddressForm::Full:
        break;
    }
    return review::Source::GeocodedFull;
}

// The info window's line of a position found in this run.
QString foundLine(AddressForm form)
{
    review::Provenance p;
    p.source = sourceOf(form);
    p.stored = QDateTime::currentDateTimeUtc();
    return QStringLiteral("<BR>") + review::positionLine(p);
}

// Lets the windows and the page have their turn, then sleeps until the feed
// has more rows, a short while at most.
void waitForFeed(WaitPolicy &wait, PlotFeed &feed)
{
    wait.pump();
    feed.waitUntilReady(feedWaitMs);
}

} // namespace

void EventLoopWait::waitForAnswer(int ms, const std::function<bool()> &answered)
{
    // Sleeps until something happens: the timer is what wakes the loop when
    // nothing else does.
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
    timer.start(ms);
    while (!expired && !answered())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void EventLoopWait::pump()
{
    QCoreApplication::processEvents();
}

// One run's walk over the plot query.
struct PlotRun::Walk {
    PlotRun &r;
    webmap::MapPage &page;
    PlotFeed &feed;
    std::vector<PlotItem> items; // taken from the feed; walked up to nextItem
    size_t nextItem = 0;
    std::deque<Job> jobs;
    QHash<int, Job *> inFlight;
    int nextId = 1;
    QElapsedTimer clock;
    int rowsDone = 0;
    bool counted = false; // the number of rows is known and told
    bool starved = false; // more partners could be taken once read
    quint64 changes = 0;  // raised whenever the walk moves on
    QList<webmap::StoredMarker> markers;
    QElapsedTimer sincePump;
    // Found positions are committed in groups (a commit per partner would
    // cost more than a fast geocoder's answer); each partner's pair stays
    // whole, and a group still open when the walk ends is committed then,
    // or by the destructor when the run ends by an error.
    std::unique_ptr<db::GroupedCoordinateStore> store;

    Walk(PlotRun &run, webmap::MapPage &p, PlotFeed &f) : r(run), page(p), feed(f)
    {
        clock.start();
        sincePump.start();
    }

    bool itemsWalked() const { return nextItem >= items.size(); }
    bool allRead() { return itemsWalked() && feed.atEnd(); }

    // Takes what the feed has read; false when nothing has come.
    bool takeItems()
    {
        items.clear();
        nextItem = 0;
        return feed.take(items);
    }

    void sendMarkers()
    {
        if (!markers.isEmpty())
            page.putMarkers(std::exchange(markers, {}));
    }

    // The marker goes to the page; its pin is noted for the exports.
    void addMarker(webmap::StoredMarker &&marker, PlotItem &item)
    {
        if (r.m_keepPins)
            r.m_pins.append({std::move(item.code), std::move(item.name), item.kind, item.lat,
                             item.lng, r.m_keepInfos ? marker.description : QString(),
                             std::move(item.id)});
        if (markers.isEmpty())
            markers.reserve(markerBatch);
        markers.append(std::move(marker));
        if (markers.size() >= markerBatch)
            sendMarkers();
    }

    // A partner's pin put on the page apart from the feed's items (found
    // now, or kept where it was stored), noted for the exports.
    void notePin(const PlotRow &row, const QString &lat, const QString &lng, const QString &info)
    {
        if (!r.m_keepPins)
            return;
        const int kind = webmap::markerCodeOf(row.icon);
        r.m_pins.append({kind < 3 ? row.code : QString(), kind < 3 ? partnerName(row) : QString(),
                         kind, coordinateValue(lat), coordinateValue(lng),
                         r.m_keepInfos ? info : QString(), kind < 3 ? row.id : QString()});
    }

    // Logs a partner with a stored position (its marker is sent). False
    // when a stop was requested.
    bool logStored(const QString &line, bool placed, const PlotRow &row)
    {
        ++r.m_current;
        r.addLog(line);
        if (!placed)
            noteUnplacedStored(row);
        ++rowsDone;
        ++changes;
        return !stepEnds();
    }

    // Takes partners while requests could go out for them: as many partners
    // to geocode are taken as requests may be in flight.
    void readAhead()
    {
        int unsettled = 0;
        for (const Job &job : jobs)
            unsettled += job.settled() ? 0 : 1;
        starved = false;
        while (unsettled < r.m_pacer.parallel() && jobs.size() < maxReadAhead) {
            if (itemsWalked() && !takeItems()) {
                starved = true;
                break;
            }
            PlotItem &item = items[nextItem++];
            ++changes;
            if (item.stored && jobs.empty()) {
                // Nothing before it waits: logged at once, as logHead() would.
                if (item.placed)
                    addMarker(std::move(item.marker), item);
                if (!logStored(item.currentLine, item.placed, item.row))
                    return;
                continue;
            }
            Job job;
            job.row = std::move(item.row); // empty for a partner placed at its stored position
            if (item.stored) {
                job.stored = true;
                job.placed = item.placed;
                job.currentLine = std::move(item.currentLine);
                if (job.placed)
                    addMarker(std::move(item.marker), item);
            } else {
                ++unsettled;
            }
            jobs.push_back(std::move(job));
        }
        if (!counted && feed.atEnd()) {
            counted = true;
            emit r.rowsCounted(feed.rowCount());
        }
    }

    // Outcomes known without asking; false when the next attempt needs a request.
    bool settleWithoutAsking(Job &job, const QString &form, AddressForm which)
    {
        if (r.m_unreachable) {
            job.outcomes.append({Outcome::SkippedUnreachable, form, {}, {}, {}});
            return true;
        }
        if (isEmptyForm(job.row, which)) {
            job.outcomes.append({Outcome::SkippedEmpty, form, {}, {}, {}});
            return true;
        }
        if (!r.m_cache)
            return false;
        const GeocodeCache::Entry known = r.m_cache->lookup(form);
        if (!known.known)
            return false;
        if (known.found) {
            // The file may hold anything (an older program, another tool, a
            // damaged row): a remembered position passes the checks of a
            // fresh answer, or the form is asked again.
            const Answer checked = cachedAnswer(known.latitude, known.longitude);
            if (!checked.found)
                return false;
            job.outcomes.append({Outcome::Found, form, checked.latitude, checked.longitude, {}});
            return true;
        }
        if (r.m_retryDays > 0 &&
            known.answered.addDays(r.m_retryDays) > QDateTime::currentDateTimeUtc()) {
            job.outcomes.append(
                {Outcome::SkippedNotFound, form, {}, {}, known.answered.toLocalTime().date()});
            return true;
        }
        return false;
    }

    // Starts the requests that may start now, in partner order. Returns the
    // time (clock) the next one may start, or -1 when none is waiting.
    qint64 startRequests()
    {
        for (Job &job : jobs) {
            while (!job.stored && !job.settled() && job.requestId == 0) {
                const int attempt = int(job.outcomes.size()) + 1;
                const auto which = static_cast<AddressForm>(attempt);
                const QString form = addressSent(job.row, which);
                if (settleWithoutAsking(job, form, which)) {
                    ++changes;
                    continue;
                }
                const qint64 next = int(inFlight.size()) < page.geocodeSlots()
                                        ? r.m_pacer.nextStart(int(inFlight.size()))
                                        : -1;
                if (next < 0)
                    return -1;
                const qint64 now = clock.elapsed();
                if (now < next)
                    return next;
                job.requestId = nextId++;
                job.started = now;
                job.deadline = r.m_pacer.started(now);
                inFlight.insert(job.requestId, &job);
                page.startGeocode(job.requestId, form);
                ++changes;
            }
        }
        return -1;
    }

    void noteAnswer(Job &job, const webmap::GeocodeAnswer &answer)
    {
        const bool giveUp = r.m_pacer.ended(job.started, clock.elapsed(),
                                            answer.status == webmap::GeocodeAnswer::Unreachable);
        const QString form = addressSent(job.row, AddressForm(job.outcomes.size() + 1));
        job.requestId = 0;
        ++changes;
        switch (answer.status) {
        case webmap::GeocodeAnswer::Found: {
            // What is stored must stay a number on the globe after the cut to
            // its stored length; anything else is no answer.
            const Answer checked =
                parseAnswer(answer.latitude + QLatin1Char(':') + answer.longitude);
            if (!checked.found) {
                job.outcomes.append({Outcome::NotFound, form, {}, {}, {}});
                break;
            }
            job.outcomes.append({Outcome::Found, form, checked.latitude, checked.longitude, {}});
            if (r.m_cache)
                r.m_cache->rememberFound(form, checked.latitude, checked.longitude);
            break;
        }
        case webmap::GeocodeAnswer::NotFound:
            job.outcomes.append({Outcome::NotFound, form, {}, {}, {}});
            if (r.m_cache)
                r.m_cache->rememberNotFound(form);
            break;
        case webmap::GeocodeAnswer::Failed:
            job.outcomes.append({Outcome::Failed, form, {}, {}, {}});
            break;
        case webmap::GeocodeAnswer::Unreachable:
            job.outcomes.append({Outcome::Unreachable, form, {}, {}, {}});
            break;
        }
        if (giveUp && !r.m_unreachable)
            giveUpGeocoder();
    }

    // Takes the answers that have come in; true when there were any.
    bool collectAnswers()
    {
        const QList<webmap::GeocodeAnswer> answers = page.takeGeocodeAnswers();
        for (const webmap::GeocodeAnswer &a : answers)
            if (Job *job = inFlight.take(a.id))
                noteAnswer(*job, a);
        return !answers.isEmpty();
    }

    void timeOut()
    {
        const qint64 now = clock.elapsed();
        const QList<int> ids = inFlight.keys();
        for (int id : ids) {
            Job *job = inFlight.value(id);
            if (!job || job->deadline > now)
                continue;
            inFlight.remove(id);
            page.cancelGeocode(id);
            noteAnswer(*job, webmap::GeocodeAnswer{id, webmap::GeocodeAnswer::Unreachable, {}, {}});
        }
    }

    void cancelAll()
    {
        for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it) {
            page.cancelGeocode(it.key());
            it.value()->requestId = 0;
        }
        inFlight.clear();
    }

    void giveUpGeocoder()
    {
        r.m_unreachable = true;
        // What is still out will not be waited for; those partners and all
        // later ones are not asked.
        for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it) {
            page.cancelGeocode(it.key());
            Job *job = it.value();
            job->requestId = 0;
            job->outcomes.append({Outcome::SkippedUnreachable,
                                  addressSent(job->row, AddressForm(job->outcomes.size() + 1)),
                                  {},
                                  {},
                                  {}});
        }
        inFlight.clear();
        emit r.notice(
            QStringLiteral("Usługa geokodowania pod adresem %1 jest nieosiągalna: %2 zapytań z "
                           "rzędu zostało bez odpowiedzi. Geokodowanie w tym nanoszeniu "
                           "przerwano; kontrahenci z zapisanymi współrzędnymi zostaną naniesieni, "
                           "pozostali policzeni jako nie znalezieni.")
                .arg(r.m_geocoderUrl.isEmpty() ? QStringLiteral("(nieznanym)") : r.m_geocoderUrl)
                .arg(GeocodePacer::unreachableAfter));
    }

    // A partner geocoded afresh for its changed address, whose new address
    // was not found: its stored position stays and is shown.
    void keepStoredPosition(const PlotRow &row)
    {
        sendMarkers();
        const review::Provenance origin =
            r.m_provenance
                ? review::effective(r.m_provenance->lookup(row.id), row.latitude, row.longitude)
                : review::Provenance{};
        const QString info =
            description(row) + QStringLiteral("<BR>") + review::positionLine(origin);
        notePin(row, row.latitude, row.longitude, info);
        page.putMarkers({{row.latitude,
                          row.longitude,
                          row.icon,
                          info,
                          review::isApproximate(origin.source),
                          {}}});
    }

    // A stored position that is no place on the globe.
    void noteUnplacedStored(const PlotRow &row)
    {
        Unplaced u = unplacedOf(row);
        u.reason = storedPosition(row.latitude, row.longitude) == StoredPosition::OutOfRange
                       ? UnplacedReason::OutOfRange
                       : UnplacedReason::BadPosition;
        u.latitude = row.latitude;
        u.longitude = row.longitude;
        r.m_unplaced.append(u);
    }

    // A partner to geocode that was not found.
    void noteUnplaced(const Job &job)
    {
        Unplaced u = unplacedOf(job.row);
        bool answeredNotFound = false, silent = false, skippedSilent = false, skippedKnown = false,
             allEmpty = true;
        for (const Outcome &o : job.outcomes) {
            allEmpty = allEmpty && o.kind == Outcome::SkippedEmpty;
            switch (o.kind) {
            case Outcome::NotFound:
            case Outcome::Failed:
                answeredNotFound = true;
                u.forms << o.form;
                break;
            case Outcome::Unreachable:
                silent = true;
                u.forms << o.form;
                break;
            case Outcome::SkippedNotFound:
                skippedKnown = true;
                if (!u.since.isValid() || o.since > u.since)
                    u.since = o.since;
                break;
            case Outcome::SkippedUnreachable:
                skippedSilent = true;
                break;
            default:
                break;
            }
        }
        if (allEmpty)
            u.reason = UnplacedReason::NoAddress;
        else if (skippedKnown)
            u.reason = UnplacedReason::SkippedNotFound;
        else if (skippedSilent || (silent && !answeredNotFound))
            u.reason = UnplacedReason::Unreachable;
        else
            u.reason = UnplacedReason::NotFound;
        r.m_unplaced.append(u);
    }

    // After each step: true when the run is to stop.
    bool stepEnds()
    {
        if (r.m_session.plotStopRequested())
            return true;
        if (sincePump.elapsed() >= pumpIntervalMs) {
            emit r.progress(rowsDone, r.m_current);
            r.m_wait.pump();
            sincePump.restart();
        }
        return false;
    }

    void finishJob()
    {
        jobs.pop_front();
        ++rowsDone;
        ++changes;
    }

    // Logs what is settled at the head, in partner order. False when a stop
    // was requested.
    bool logHead()
    {
        while (!jobs.empty()) {
            Job &job = jobs.front();
            if (job.stored) {
                const Job done = std::move(job);
                jobs.pop_front();
                if (!logStored(done.currentLine, done.placed, done.row))
                    return false;
                continue;
            }
            if (job.logged >= job.outcomes.size())
                return true; // waiting for its next answer
            const Outcome o = job.outcomes.at(job.logged++);
            const int attempt = job.logged;
            ++changes;
            const Answer answer = o.kind == Outcome::Found
                                      ? parseAnswer(o.latitude + QLatin1Char(':') + o.longitude)
                                      : Answer{};
            // A found outcome ends the partner whatever its texts turn out to
            // be: job.settled() said so, and no further attempt will come.
            bool settled = job.logged >= 3 || o.kind == Outcome::SkippedUnreachable ||
                           o.kind == Outcome::Found;
            if (answer.found) {
                const auto form = AddressForm(qBound(1, attempt, 3));
                // The info window as the page shows it, made once for the
                // page and the run's pin.
                QString info = description(job.row) + foundLine(form);
                if (form != AddressForm::Full)
                    info += approximateNote(form);
                notePin(job.row, o.latitude, o.longitude, info);
                if (form == AddressForm::Full) {
                    page.putMarker(addressSent(job.row, AddressForm::Full), info, o.latitude,
                                   o.longitude, job.row.icon, r.m_color);
                } else {
                    sendMarkers();
                    page.putMarkers({{o.latitude, o.longitude, job.row.icon, info, true, {}}});
                }
                storeFound(job.row.id, answer.latitude, answer.longitude);
                r.recordFound(job.row, form, answer.latitude, answer.longitude);
                ++r.m_new;
                r.addLog(plot::logLine(LogEvent::Found, attempt, job.row));
                settled = true;
            } else {
                if (settled)
                    ++r.m_notFound;
                switch (o.kind) {
                case Outcome::SkippedNotFound:
                    r.addLog(skippedLogLine(attempt, job.row, skippedNotFound(o.since)));
                    break;
                case Outcome::SkippedEmpty:
                    r.addLog(skippedLogLine(attempt, job.row, skippedNoAddress()));
                    break;
                case Outcome::SkippedUnreachable:
                    r.addLog(skippedLogLine(attempt, job.row, skippedUnreachable()));
                    break;
                default:
                    r.addLog(plot::logLine(LogEvent::NotFound, attempt, job.row));
                    break;
                }
                if (settled && isStoredPosition(job.row.latitude, job.row.longitude))
                    keepStoredPosition(job.row);
                else if (settled)
                    noteUnplaced(job);
            }
            emit r.countsChanged(r.m_current, r.m_new, r.m_notFound);
            if (settled)
                finishJob();
            if (stepEnds())
                return false;
        }
        return true;
    }

    void storeFound(const QString &id, const QString &latitude, const QString &longitude)
    {
        if (!store)
            store = std::make_unique<db::GroupedCoordinateStore>(
                *r.m_session.Qinsert()->connection(), r.m_session.AttrIdN(), r.m_session.AttrIdE(),
                storeGroupPartners, storeGroupMs);
        store->store(id, latitude, longitude);
        store->commitIfDue();
    }

    void commitStored()
    {
        if (store)
            store->commit();
    }

    // Ends the walk where it is: what is still out is given up.
    void stopHere() { cancelAll(); }

    void walk()
    {
        while (true) {
            const quint64 before = changes;
            // Requests go out before the settled partners are stored and
            // logged, so that a slow store does not hold them up; after a
            // stop is requested nothing new is asked.
            qint64 nextStart = -1;
            if (!r.m_session.plotStopRequested()) {
                readAhead();
                nextStart = startRequests();
            }
            if (!logHead()) {
                stopHere();
                break;
            }
            if (jobs.empty() && allRead())
                break;
            if (changes != before)
                continue;
            // Nothing moves until an answer comes, a request times out or
            // the interval lets the next one start.
            sendMarkers();
            emit r.progress(rowsDone, r.m_current);
            qint64 until = nextStart;
            for (const Job *job : std::as_const(inFlight))
                if (until < 0 || job->deadline < until)
                    until = job->deadline;
            if (until < 0 && !allRead() && !r.m_session.plotStopRequested()) {
                // Waiting for rows still being read.
                waitForFeed(r.m_wait, feed);
                sincePump.restart();
                continue;
            }
            if (until < 0) {
                // Only a stop keeps requests from going out: the step under
                // way has ended.
                stopHere();
                break;
            }
            const int ms = int(
                qBound<qint64>(1, until - clock.elapsed() + 1, qint64(r.m_pacer.waitMs()) + 1000));
            // The info texts of the pins placed so far go meanwhile, and a
            // group of stores old enough is committed.
            page.sendMarkerInfos();
            if (store)
                store->commitIfDue();
            r.m_wait.waitForAnswer(
                ms, [this] { return collectAnswers() || (starved && feed.hasItems()); });
            collectAnswers();
            timeOut();
            sincePump.restart();
        }
        sendMarkers();
        commitStored();
    }
};

PlotRun::PlotRun(session::Session &session, WaitPolicy &wait, QObject *parent)
    : QObject(parent), m_session(session), m_wait(wait)
{
}

PlotRun::~PlotRun() = default;

void PlotRun::configure(const webmap::MapSettings &settings)
{
    setGeocodeWaitMs(settings.geocodeWaitMs);
    setGeocodeIntervalMs(settings.geocodeIntervalMs);
    setGeocodeParallel(settings.geocodeParallel);
    setRetryNotFoundDays(settings.retryNotFoundDays);
    setGeocoderUrl(settings.geocoderUrl);
    setCacheFile(settings.geocodeCacheFile.isEmpty() ? GeocodeCache::defaultPath()
                                                     : settings.geocodeCacheFile);
    setRegeocodeChanged(settings.regeocodeChanged);
    // Positions stored elsewhere (lookup, REGON, corrections) keep their
    // origin in the same file.
    review::ProvenanceStore::setDefaultPath(m_cacheFile);
}

void PlotRun::setCacheFile(const QString &path)
{
    if (path == m_cacheFile)
        return;
    m_cacheFile = path;
    m_cache.reset(); // opened when a run needs it
    m_provenance.reset();
}

void PlotRun::recordFound(const PlotRow &row, AddressForm form, const QString &latitude,
                          const QString &longitude)
{
    if (m_provenance)
        m_provenance->record(row.id, sourceOf(form),
                             review::addressText(row.postal, row.street, row.city), latitude,
                             longitude);
}

void PlotRun::addLog(const QString &line)
{
    m_log << line;
    emit logLine(line);
}

void PlotRun::listNoAddress(const QString &mode, const QString &contractorId)
{
    db::Dataset query(m_session.ADConnection1());
    query.setSql(db::sql::noAddressQuery(mode, contractorId));
    query.open();
    for (; !query.eof(); query.next()) {
        PlotRow row;
        row.id = query.fieldByName(QStringLiteral("knt_kntid"));
        row.code = query.fieldByName(QStringLiteral("knt_kod"));
        row.acronym = query.fieldByName(QStringLiteral("knT_akronim"));
        addLog(skippedLogLine(1, row, skippedNoAddress()));
        Unplaced u = unplacedOf(row);
        u.reason = UnplacedReason::NoAddress;
        m_unplaced.append(u);
        ++m_noAddress;
    }
}

std::unique_ptr<PlotFeed> PlotRun::startFeed(const QString &mode, const QString &contractorId)
{
    db::Connection &connection = *m_session.ADConnection1();
    connection.open();
    // The shared partner query holds the plot query, for the tools that read
    // the plotted partners again.
    const db::Statement statement = db::sql::plotQuery(mode, contractorId);
    m_session.ADQuery1()->setSql(statement);
    auto feed = std::make_unique<PlotFeed>(connection, statement);
    // A cache file that could not be used is tried again at the next run
    // (another program may have let it go).
    if (!m_cacheFile.isEmpty() && (!m_cache || !m_cache->isOpen())) {
        m_cache = std::make_unique<GeocodeCache>(m_cacheFile);
        m_cacheNotice = m_cache->notice();
    }
    // Where each position came from is kept in the cache file, and only in
    // one that is this program's own cache and could be opened.
    m_provenance.reset();
    if (m_cache && m_cache->isOpen()) {
        m_provenance = std::make_unique<review::ProvenanceStore>(
            m_cacheFile, review::DatabaseKey::of(connection));
        feed->setOrigins({m_provenance->all(), m_regeocodeChanged});
    }
    feed->setPinFields(m_keepPins);
    feed->setKnownPositions(m_cache ? m_cache->foundPositions() : KnownPositions());
    return feed;
}

void PlotRun::prepare(const QString &mode, const QString &contractorId)
{
    if (m_running)
        return;
    m_feed.reset();
    m_feed = startFeed(mode, contractorId);
    m_feedMode = mode;
    m_feedContractor = contractorId;
    m_feedPinFields = m_keepPins;
}

void PlotRun::run(const QString &mode, const QString &contractorId)
{
    if (m_running || m_session.plotRunning())
        return; // one run at a time: the callers refuse a second one as well
    m_running = true;
    m_session.setPlotRunning(true);
    bool completed = false;
    struct RunEnd {
        PlotRun *run;
        const bool &completed;
        ~RunEnd()
        {
            run->m_running = false;
            run->m_session.setPlotRunning(false);
            emit run->finished(completed);
        }
    } runEnd{this, completed};
    emit started();

    webmap::MapPage *page = m_session.MapWindow();
    if (!page)
        throw std::runtime_error("Strona mapy nie jest wczytana.");
    // The browser may show another page; the run needs the interactive one.
    page->ensureMapPage();
    m_current = m_new = m_notFound = 0;
    m_unreachable = false;
    m_stopped = false;
    m_partnersDone = 0;
    m_partnersTotal = -1;
    m_noAddress = 0;
    m_log.clear();
    m_unplaced.clear();
    // The rows are read, and the stored partners' markers built, on a thread
    // of their own while the page loads (a page still loading loads through
    // this thread: its scripts and pictures are the program's resources) and
    // while it places the markers sent before. A query that cannot start
    // leaves the last run's pins.
    std::unique_ptr<PlotFeed> prepared = std::exchange(m_feed, nullptr);
    if (!prepared || m_feedMode != mode || m_feedContractor != contractorId ||
        m_feedPinFields != m_keepPins)
        prepared = startFeed(mode, contractorId);
    PlotFeed &feed = *prepared;
    // What opening the geocoding cache had to do, said once.
    if (!m_cacheNotice.isEmpty())
        emit notice(std::exchange(m_cacheNotice, QString()));
    m_pins.clear();
    page->clearMarkers();
    // Room for the requests in flight (a second page beyond what one sends
    // at once) is made now, while the page loads and the query runs.
    page->setGeocodeParallel(m_pacer.parallel());
    // A geocoding time-out counts from a request's real start: the page has
    // loaded before the first one goes out.
    page->flush();

    m_pacer.reset();
    Walk walk(*this, *page, feed);
    // No stop is looked at before the query has answered: the progress
    // window, whose closing asks for one, shows (and takes back an earlier
    // request) only then.
    while (!feed.ready())
        waitForFeed(m_wait, feed);
    // The query's error, if any, comes before the progress window shows.
    walk.takeItems();
    walk.counted = feed.atEnd();
    emit rowsRead(walk.counted ? feed.rowCount() : -1);
    walk.walk();
    // The first row is the home office.
    const int rows = feed.atEnd() ? feed.rowCount() : -1;
    m_stopped = rows < 0 || walk.rowsDone < rows;
    m_partnersDone = qMax(0, walk.rowsDone - 1);
    m_partnersTotal = rows < 0 ? -1 : qMax(0, rows - 1);
    if (!m_stopped)
        listNoAddress(mode, contractorId);
    emit progress(walk.rowsDone, m_current);
    // The run ends when the page has placed the last marker; then the view
    // shows what was placed: the one partner with its info window, or all.
    page->placeQueuedMarkers();
    if (mode == QLatin1String("1"))
        page->showPartner();
    else
        page->fitToMarkers();
    // The info windows' texts follow the markers.
    page->sendMarkerInfosWhenIdle();
    completed = true;
}

void PlotRun::placedByHand(const webmap::PlacedPin &pin)
{
    m_unplaced.erase(std::remove_if(m_unplaced.begin(), m_unplaced.end(),
                                    [&](const Unplaced &u) { return u.id == pin.id; }),
                     m_unplaced.end());
    // A partner with a pin of its own already keeps it (moved, as a
    // correction is); one without (not listed as unplaced: the run was
    // stopped, or showed one partner) gets this one.
    const QByteArray id = pin.id.toUtf8();
    for (qsizetype i = 0; i < m_pins.size(); ++i)
        if (m_pins.idUtf8(i) == id)
            return;
    m_pins.append(pin);
}

} // namespace plot
