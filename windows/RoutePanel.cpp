/*
 * Shows a route plan as a tree of days and stops, draws it on the web map and passes every edit on
 * to the route list it owns (m_list). The tree never changes itself: RouteTree turns drops and
 * keys into moveRequested/removeRequested with a day and an index, the panel calls m_list, and the
 * list's changed signal makes refresh() rebuild the tree, the labels, the button states and the
 * map drawing. While the list is busy arranging, the "Ułóż trasę" button turns into a cancel
 * button, the other buttons are off and a progress bar appears. A start address from the settings
 * is geocoded on a worker thread.
 */
#include "windows/RoutePanel.h"

#include "map/MapBridge.h"
#include "map/MapTools.h"
#include "map/ScriptText.h"
#include "route/RouteExport.h"
#include "route/RoutePlanner.h"
#include "route/StartPlace.h"
#include "text/Escape.h"
#include "ui/Messages.h"

#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace
{

// Every tree item keeps its day and its index in column 0 under these roles; day headings carry
// index -1, which is how each handler tells a heading from a stop.
constexpr int dayRole = Qt::UserRole;
constexpr int indexRole = Qt::UserRole + 1;

// One decimal with a comma as separator: 12.36 becomes "12.4" and then "12,4".
QString kmText(double km)
{
    return QString::number(km, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The [lat, lon] pair the map script reads.
QJsonArray point(const route::GeoPoint &p)
{
    return QJsonArray{p.lat, p.lon};
}

} // namespace

// The name column takes the spare width; headings get no expand decoration because refresh()
// always expands them all.
RouteTree::RouteTree(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({QStringLiteral("Kod"), QStringLiteral("Nazwa, adres"),
                     QStringLiteral("Przyjazd"), QStringLiteral("km")});
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Turns a drop spot into a day and an index, giving false only when there are no days. Dropping on
// empty space goes to the last day with the largest int as index, after any of its stops. On a
// heading, "above" goes to the end of the previous day and anything else to the head of that day
// (the first day's heading always gives day 0, index 0). On a stop i, above gives i and below
// gives i + 1; for example, below stop 2 of day 1 gives day 1, index 3.
bool RouteTree::dropTarget(QTreeWidgetItem *target, bool above, int dayCount, int *day, int *index)
{
    if (dayCount <= 0)
        return false;
    if (!target) {
        *day = dayCount - 1;
        *index = std::numeric_limits<int>::max();
        return true;
    }
    const int d = target->data(0, dayRole).toInt();
    const int i = target->data(0, indexRole).toInt();
    if (i < 0) { // a day's heading
        if (above && d > 0) {
            *day = d - 1;
            *index = std::numeric_limits<int>::max();
        } else {
            *day = d;
            *index = 0;
        }
        return true;
    }
    *day = d;
    *index = above ? i : i + 1;
    return true;
}

void RouteTree::dropEvent(QDropEvent *event)
{
    // The tree is only a picture of the plan: the move goes to the plan,
    // which then has the list built again.
    QTreeWidgetItem *dragged = currentItem();
    // The drop is accepted but marked as ignored, so QTreeWidget does not move the item itself;
    // the rebuilt tree shows the move instead.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (!dragged || event->source() != this)
        return;
    const int fromDay = dragged->data(0, dayRole).toInt();
    const int fromIndex = dragged->data(0, indexRole).toInt();
    // Headings have index -1 and are never moved.
    if (fromIndex < 0)
        return;
    int toDay = 0, toIndex = 0;
    if (!dropTarget(itemAt(event->position().toPoint()), dropIndicatorPosition() == AboveItem,
                    topLevelItemCount(), &toDay, &toIndex))
        return;
    // toIndex still counts the dragged stop in its old place, so moving down within a day shifts
    // it by one: dragging stop 1 below stop 3 gives 4, which becomes 3.
    if (toDay == fromDay && toIndex > fromIndex)
        --toIndex;
    // A drop back onto the same place emits nothing.
    if (toDay != fromDay || toIndex != fromIndex)
        emit moveRequested(fromDay, fromIndex, toDay, toIndex);
}

void RouteTree::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *item = currentItem();
    // Only stop rows react; with a heading or no current item, the key goes to the tree.
    if (item && item->data(0, indexRole).toInt() >= 0) {
        const int day = item->data(0, dayRole).toInt();
        const int index = item->data(0, indexRole).toInt();
        if (event->key() == Qt::Key_Delete) {
            emit removeRequested(day, index);
            return;
        }
        // Alt+Up / Alt+Down: the keyboard's way to move a stop.
        if (event->modifiers() & Qt::AltModifier) {
            // Alt+Up does nothing on the first stop of a day and falls through to the tree.
            if (event->key() == Qt::Key_Up && index > 0) {
                emit moveRequested(day, index, day, index - 1);
                return;
            }
            if (event->key() == Qt::Key_Down) {
                emit moveRequested(day, index, day, index + 1);
                return;
            }
        }
    }
    // All other keys keep the tree's usual navigation.
    QTreeWidget::keyPressEvent(event);
}

// The layout from top to bottom: title with "Ukryj", the start/end line, the buttons, the status
// and progress, the tree, the notices and the totals.
RoutePanel::RoutePanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RoutePanel"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto *title = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("<b>Trasa</b>"), this);
    title->addWidget(caption);
    title->addStretch(1);
    m_hide = new QToolButton(this);
    m_hide->setObjectName(QStringLiteral("RouteHide"));
    m_hide->setText(QStringLiteral("Ukryj"));
    m_hide->setAutoRaise(true);
    m_hide->setToolTip(QStringLiteral("Ukryj panel trasy (przystanki zostają)"));
    connect(m_hide, &QToolButton::clicked, this, &RoutePanel::hideRequested);
    title->addWidget(m_hide);
    layout->addLayout(title);

    m_ends = new QLabel(this);
    m_ends->setObjectName(QStringLiteral("RouteEnds"));
    m_ends->setWordWrap(true);
    layout->addWidget(m_ends);

    auto *buttons = new QHBoxLayout;
    m_arrange = new QPushButton(QStringLiteral("Ułóż trasę"), this);
    m_arrange->setObjectName(QStringLiteral("RouteArrange"));
    m_arrange->setToolTip(
        QStringLiteral("Ustala kolejność wizyt i dzieli je na dni tak, by jazdy było najmniej"));
    connect(m_arrange, &QPushButton::clicked, this, &RoutePanel::arrange);
    buttons->addWidget(m_arrange);
    // Makes a tool button and stores it in the given member, so that refresh() and busyChanged()
    // can enable it later; StrongFocus lets Tab reach it.
    auto tool = [this, buttons](QToolButton **slot, const char *name, const QString &text,
                                const QString &tip, void (RoutePanel::*handler)()) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QToolButton::clicked, this, handler);
        buttons->addWidget(b);
        *slot = b;
    };
    tool(&m_export, "RouteExport", QStringLiteral("Eksport…"),
         QStringLiteral("Zapisz plan: GPX, CSV, PDF do druku albo plik planu (JSON)"),
         &RoutePanel::exportPlan);
    tool(&m_open, "RouteOpen", QStringLiteral("Otwórz…"),
         QStringLiteral("Otwórz zapisany plan (JSON)"), &RoutePanel::openPlan);
    tool(&m_clear, "RouteClear", QStringLiteral("Wyczyść"),
         QStringLiteral("Usuń wszystkie przystanki"), &RoutePanel::clearAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("RouteStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("RouteProgress"));
    // A range of 0..0 gives a busy bar with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(10);
    m_progress->setTextVisible(false);
    m_progress->setVisible(false);
    m_status->setVisible(false);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    // The bar and status appear only if the arranging is still going 300 ms later, so short runs
    // never flash them; busyChanged hides them again.
    m_showProgress = new QTimer(this);
    m_showProgress->setSingleShot(true);
    m_showProgress->setInterval(300);
    connect(m_showProgress, &QTimer::timeout, this, [this] {
        m_progress->setVisible(m_list.busy());
        m_status->setVisible(m_list.busy());
    });

    m_tree = new RouteTree(this);
    m_tree->setObjectName(QStringLiteral("RouteTree"));
    layout->addWidget(m_tree, 1);
    // Tree edits go straight to the list; its changed signal brings the rebuilt tree back.
    connect(m_tree, &RouteTree::moveRequested, this,
            [this](int fd, int fi, int td, int ti) { m_list.move(fd, fi, td, ti); });
    connect(m_tree, &RouteTree::removeRequested, this,
            [this](int d, int i) { m_list.removeAt(d, i); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &RoutePanel::showContextMenu);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("RouteNotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: #a03000"));
    m_notice->setVisible(false);
    layout->addWidget(m_notice);
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("RouteTotals"));
    m_totals->setWordWrap(true);
    layout->addWidget(m_totals);

    // The file chooser, kept in a replaceable function member. Opening offers only plan JSON. When
    // saving with no extension typed, the extension is taken from the chosen filter: "PDF do druku
    // (*.pdf)" gives "pdf)" after "*." and then "pdf" before ")", so "plan" becomes "plan.pdf".
    askFile = [this](bool save) {
        const QString filters =
            QStringLiteral("GPX (*.gpx);;CSV (*.csv);;PDF do druku (*.pdf);;Plik planu (*.json)");
        if (!save)
            return QFileDialog::getOpenFileName(window(), QStringLiteral("Otwórz plan trasy"),
                                                QString(), QStringLiteral("Plik planu (*.json)"));
        QString chosen;
        QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("Zapisz plan trasy"),
                                                    QStringLiteral("trasa.gpx"), filters, &chosen);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
            const QString ext =
                chosen.section(QLatin1String("*."), 1).section(QLatin1Char(')'), 0, 0);
            path += QLatin1Char('.') + ext;
        }
        return path;
    };

    // The first refresh() shows the empty state with its hint before any change arrives.
    connect(&m_list, &route::RouteList::changed, this, &RoutePanel::refresh);
    connect(&m_list, &route::RouteList::busyChanged, this, &RoutePanel::busyChanged);
    connect(&m_list, &route::RouteList::progress, m_status, &QLabel::setText);
    refresh();
}

// Draws whatever plan is already there, without moving the map view.
void RoutePanel::setMapPage(webmap::WebMapPage *page)
{
    m_page = page;
    drawOnMap(false);
}

// The start from the settings is used only when the list has no start yet and the text is not
// empty. A "lat, lon" text is taken as it is and labelled with five decimals. Any other text
// counts as an address and needs a geocoder URL; without one nothing is set.
void RoutePanel::setSettings(const route::RouteSettings &settings, const QString &geocoderUrl,
                             const QString &cachePath)
{
    m_list.setSettings(settings);
    route::GeoPoint start;
    if (m_list.hasStart() || settings.start.isEmpty())
        return;
    if (route::parseLatLon(settings.start, &start)) {
        m_list.setStart(
            start, QStringLiteral("%1, %2").arg(start.lat, 0, 'f', 5).arg(start.lon, 0, 'f', 5));
        return;
    }
    if (geocoderUrl.isEmpty())
        return;
    // An address: found on a worker thread; a start picked on the map in the
    // meantime wins.
    auto *watcher = new QFutureWatcher<route::StartPlace>(this);
    // If a start was set in the meantime (picked on the map), the result is dropped. A failure is
    // kept in m_startProblem, and refresh() shows it under the start line.
    connect(watcher, &QFutureWatcher<route::StartPlace>::finished, this, [this, watcher] {
        const route::StartPlace place = watcher->result();
        watcher->deleteLater();
        if (m_list.hasStart())
            return;
        m_startProblem = place.ok ? QString() : place.error;
        if (place.ok)
            m_list.setStart(place.at, place.label);
        else
            refresh();
    });
    const QString text = settings.start;
    // The worker captures copies of the text, URL and path and touches no panel state.
    watcher->setFuture(QtConcurrent::run([text, geocoderUrl, cachePath] {
        return route::resolveStart(text, geocoderUrl, cachePath);
    }));
}

void RoutePanel::addPartner(const webmap::MapPartner &partner)
{
    // Only partners with a pin on the map may be added.
    if (partner.markerIndex < 0) {
        ui::ShowMessage(QStringLiteral("Kontrahent %1 nie ma pinezki na mapie: nie można go dodać "
                                       "do trasy.")
                            .arg(partner.code));
        return;
    }
    route::RouteStop stop;
    stop.id = partner.id;
    stop.code = partner.code;
    stop.name = partner.name;
    stop.address = partner.address;
    stop.lat = partner.lat;
    stop.lon = partner.lng;
    QString why;
    switch (m_list.add(stop, &why)) {
    case route::RouteList::AddResult::NoPosition:
        ui::ShowMessage(why);
        break;
    case route::RouteList::AddResult::Busy:
        ui::ShowMessage(
            QStringLiteral("Trasa jest właśnie układana; dodaj kontrahenta za chwilę."));
        break;
    case route::RouteList::AddResult::Full:
        // A shape or the radius list adds many one after another: the full
        // plan is said once, not once for each of them.
        if (!m_fullSaid) {
            m_fullSaid = true;
            ui::ShowMessage(why);
            QTimer::singleShot(0, this, [this] { m_fullSaid = false; });
        }
        break;
    case route::RouteList::AddResult::Added:
    case route::RouteList::AddResult::AlreadyThere:
        break;
    }
}

// Refused while arranging. areaStops gets the codes already planned and the room left, limit minus
// count, never below 0. The summary message is shown even when nothing was added.
void RoutePanel::addArea(const route::AreaRequest &request)
{
    if (m_list.busy()) {
        ui::ShowMessage(QStringLiteral("Trasa jest właśnie układana; dodaj kontrahentów obszaru "
                                       "za chwilę."));
        return;
    }
    constexpr int limit = route::RouteList::maxStops;
    const route::AreaStops picked =
        route::areaStops(request, m_list.codes(), std::max(0, limit - m_list.count()));
    const int added = picked.stops.isEmpty() ? 0 : m_list.addAll(picked.stops);
    ui::ShowMessage(route::areaStopsSummary(request.areaName, picked, added, limit));
}

void RoutePanel::setStartHere(double lat, double lng)
{
    m_list.setStart(route::GeoPoint{lat, lng},
                    QStringLiteral("%1, %2").arg(lat, 0, 'f', 5).arg(lng, 0, 'f', 5));
}

void RoutePanel::setEndHere(double lat, double lng)
{
    m_list.setEnd(route::GeoPoint{lat, lng},
                  QStringLiteral("%1, %2").arg(lat, 0, 'f', 5).arg(lng, 0, 'f', 5));
}

// Rounds to the nearest minute: 3725 s gives (3725 + 30) / 60 = 62 min, shown as "1 h 02 min".
QString RoutePanel::durationText(int seconds)
{
    const int minutes = (seconds + 30) / 60;
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Rebuilds the whole tree from the plan: one heading per day holding its stops, each item tagged
// with day and index. After that come the start/end line, the totals, the notices, the button
// states and the map drawing.
void RoutePanel::refresh()
{
    const route::RoutePlan &plan = m_list.plan();
    m_tree->clear();
    for (int d = 0; d < plan.days.size(); ++d) {
        const route::RouteDay &day = plan.days[d];
        auto *heading = new QTreeWidgetItem(m_tree);
        heading->setFirstColumnSpanned(true);
        heading->setText(
            0, QStringLiteral("Dzień %1: wizyt %2, %3 km, jazda %4, koniec %5")
                   .arg(d + 1)
                   .arg(day.stops.size())
                   .arg(kmText(day.km), durationText(day.driveSec), route::clockText(day.endSec)));
        heading->setToolTip(0, heading->text(0));
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        heading->setData(0, dayRole, d);
        heading->setData(0, indexRole, -1);
        // Headings take drops but cannot be selected or dragged, so only stops move.
        heading->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        for (int i = 0; i < day.stops.size(); ++i) {
            const route::PlannedStop &p = day.stops[i];
            auto *item = new QTreeWidgetItem(heading);
            item->setText(0, QStringLiteral("%1. %2").arg(i + 1).arg(p.stop.code));
            item->setText(1, p.stop.address.isEmpty()
                                 ? p.stop.name
                                 : p.stop.name + QStringLiteral(", ") + p.stop.address);
            item->setToolTip(1, item->text(1));
            item->setText(2, route::clockText(p.arrivalSec));
            item->setText(3, kmText(p.kmFromPrevious));
            item->setData(0, dayRole, d);
            item->setData(0, indexRole, i);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
    m_tree->resizeColumnToContents(2);

    // Without days the line says whether a chosen start exists or the first stop will be the
    // start; with days it follows plan.startIsFirstStop.
    QString ends;
    if (plan.days.isEmpty())
        ends = m_list.hasStart()
                   ? QStringLiteral("Start: %1").arg(plan.startLabel)
                   : QStringLiteral("Start: pierwszy przystanek (prawy klik na mapie: "
                                    "„Zacznij tutaj”)");
    else if (plan.startIsFirstStop)
        ends = QStringLiteral("Start: pierwszy przystanek (%1)").arg(plan.startLabel);
    else
        ends = QStringLiteral("Start: %1").arg(plan.startLabel);
    ends += plan.roundTrip ? QStringLiteral(" · powrót do startu")
                           : QStringLiteral(" · koniec: %1").arg(plan.endLabel);
    // The geocoding problem is shown only while no start has been set.
    if (!m_startProblem.isEmpty() && !m_list.hasStart())
        ends += QLatin1Char('\n') + m_startProblem;
    m_ends->setText(ends);

    if (plan.days.isEmpty()) {
        m_totals->setText(QStringLiteral("Dodaj kontrahentów: prawy klik na pinezce, „Dodaj do "
                                         "trasy”."));
    } else {
        m_totals->setText(QStringLiteral("Razem: wizyt %1, dni %2, %3 km, jazda %4, koniec %5%6")
                              .arg(plan.stopCount())
                              .arg(plan.days.size())
                              .arg(kmText(plan.totalKm()), durationText(plan.totalDriveSec()),
                                   route::clockText(plan.days.last().endSec),
                                   plan.roadDistances
                                       ? QStringLiteral(" (drogi z serwisu tras)")
                                       : QStringLiteral(" (odległości szacunkowe)")));
    }
    m_notice->setText(plan.notices.join(QLatin1Char('\n')));
    m_notice->setVisible(!plan.notices.isEmpty());
    // Arrange, export and clear need an idle list with stops; opening a file needs only an idle
    // list.
    const bool idle = !m_list.busy();
    m_arrange->setEnabled(idle && m_list.count() > 0);
    m_export->setEnabled(idle && m_list.count() > 0);
    m_clear->setEnabled(idle && m_list.count() > 0);
    m_open->setEnabled(idle);
    // The map fits its view only once, after an arrangement or an opened file set m_fitNext; later
    // edits keep the view.
    drawOnMap(m_fitNext);
    m_fitNext = false;
}

// Builds the showRoute call. Each day has a line and its stops as [lat, lon, code]. The line is
// the road geometry when the plan has one, otherwise straight segments from the start through the
// stops to the end. Start and end markers are added only when the start is not the first stop and
// the trip does not return to the start. The JSON goes in as a script literal and is parsed on the
// page.
QString RoutePanel::mapScript(const route::RoutePlan &plan, bool fit)
{
    QJsonArray days;
    for (const route::RouteDay &day : plan.days) {
        QJsonArray line, stops;
        if (!day.line.isEmpty()) {
            for (const route::GeoPoint &g : day.line)
                line.append(point(g));
        } else {
            line.append(point(plan.start));
            for (const route::PlannedStop &p : day.stops)
                line.append(QJsonArray{p.stop.lat, p.stop.lon});
            // A day marked endsAtEnd finishes at the plan's end; the others return to the start.
            line.append(point(day.endsAtEnd ? plan.end : plan.start));
        }
        for (const route::PlannedStop &p : day.stops)
            stops.append(QJsonArray{p.stop.lat, p.stop.lon, p.stop.code});
        days.append(QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("stops"), stops}});
    }
    QJsonObject o{{QStringLiteral("days"), days}, {QStringLiteral("fit"), fit}};
    if (!plan.days.isEmpty() && !plan.startIsFirstStop)
        o.insert(QStringLiteral("start"), point(plan.start));
    if (!plan.days.isEmpty() && !plan.roundTrip)
        o.insert(QStringLiteral("end"), point(plan.end));
    const QString json = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return QStringLiteral("showRoute(JSON.parse(%1))").arg(escape::scriptLiteral(json));
}

// Nothing happens without a page. An empty plan clears the route instead of drawing one, and the
// script call runs inside ui::guard.
void RoutePanel::drawOnMap(bool fit)
{
    if (!m_page)
        return;
    const route::RoutePlan &plan = m_list.plan();
    ui::guard([&] {
        m_page->run(plan.days.isEmpty() ? QStringLiteral("clearRoute()") : mapScript(plan, fit));
    });
}

// While busy, the arrange button reads "Przerwij" and stays enabled so the run can be stopped.
// When the run finishes, m_fitNext is set only if the list is arranged, so the next refresh fits
// the map to it.
void RoutePanel::busyChanged(bool busy)
{
    if (busy) {
        m_status->setText(QStringLiteral("Układanie trasy…"));
        m_showProgress->start();
        m_arrange->setText(QStringLiteral("Przerwij"));
        m_arrange->setEnabled(true);
    } else {
        m_showProgress->stop();
        m_progress->setVisible(false);
        m_status->setVisible(false);
        m_arrange->setText(QStringLiteral("Ułóż trasę"));
        m_fitNext = m_list.arranged();
    }
    m_export->setEnabled(!busy && m_list.count() > 0);
    m_clear->setEnabled(!busy && m_list.count() > 0);
    m_open->setEnabled(!busy);
}

// One button both starts an arrangement and cancels one under way.
void RoutePanel::arrange()
{
    if (m_list.busy()) {
        m_list.cancel();
        return;
    }
    m_list.arrange();
}

// Export needs stops and an idle list; an empty path (dialog cancelled) ends it without a message.
void RoutePanel::exportPlan()
{
    if (m_list.count() == 0 || m_list.busy())
        return;
    const QString path = askFile ? askFile(true) : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (!route::writePlanFile(m_list.plan(), path, &error))
        ui::ShowMessage(error);
}

void RoutePanel::openPlan()
{
    if (m_list.busy())
        return;
    const QString path = askFile ? askFile(false) : QString();
    if (path.isEmpty())
        return;
    QFile f(path);
    // Files over 16 MiB are refused before reading, with the same message as a file that cannot be
    // opened.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024) {
        ui::ShowMessage(
            QStringLiteral("Nie można odczytać pliku %1.").arg(QFileInfo(path).fileName()));
        return;
    }
    route::RoutePlan plan;
    QString error;
    if (!route::readPlanJson(f.readAll(), &plan, &error)) {
        ui::ShowMessage(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error));
        return;
    }
    // The opened plan is fitted on the refresh that setPlan causes.
    m_fitNext = true;
    m_list.setPlan(plan);
}

void RoutePanel::clearAll()
{
    m_list.clear();
}

// Remove and move actions are offered only on stop rows, with "Przesuń wyżej" only below the first
// stop. Start and end resets appear only when those are set. An empty menu is not shown.
void RoutePanel::showContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    QMenu menu(this);
    if (item && item->data(0, indexRole).toInt() >= 0) {
        const int day = item->data(0, dayRole).toInt();
        const int index = item->data(0, indexRole).toInt();
        menu.addAction(QStringLiteral("Usuń z trasy"), this,
                       [this, day, index] { m_list.removeAt(day, index); });
        if (index > 0)
            menu.addAction(QStringLiteral("Przesuń wyżej"), this,
                           [this, day, index] { m_list.move(day, index, day, index - 1); });
        menu.addAction(QStringLiteral("Przesuń niżej"), this,
                       [this, day, index] { m_list.move(day, index, day, index + 1); });
        menu.addSeparator();
    }
    if (m_list.hasStart())
        menu.addAction(QStringLiteral("Start w pierwszym przystanku"), this,
                       [this] { m_list.clearStart(); });
    if (m_list.hasEnd())
        menu.addAction(QStringLiteral("Powrót do startu"), this, [this] { m_list.clearEnd(); });
    if (!menu.isEmpty())
        menu.exec(m_tree->viewport()->mapToGlobal(pos));
}
