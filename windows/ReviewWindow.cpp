/*
 * Holds the review list dialog and the controller that drives it against the map page and the
 * database. ReviewController scans partners into m_findings under a PlotClaim when the strip asks
 * for the list and after each plot run ends. publish then spreads the findings to the strip's
 * count, the dialog's table and rings on the map. The dialog only emits requests, and the
 * controller answers them. It can keep findings, walk a queue of re-geocoded proposals one partner
 * at a time (nextProposal, saveProposal, skipProposal), or open a single PlacePanel. m_asking,
 * m_proposing and m_placePanel keep a proposal and a hand placing from running at once, since both
 * draw through the page's placing marks.
 */
#include "windows/ReviewWindow.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "plot/GeocodeCache.h"
#include "plot/PlotRun.h"
#include "plot/PlotText.h"
#include "plot/TownLookup.h"
#include "review/ReviewScan.h"
#include "session/Session.h"
#include "tools/ExportFile.h"
#include "ui/Messages.h"
#include "windows/MapToolStrip.h"
#include "windows/PlacePanel.h"
#include "windows/Placement.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace
{

// The finding's index in the list, kept with the row so that sorting keeps it.
constexpr int findingRole = Qt::UserRole + 1;

} // namespace

ReviewDialog::ReviewDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Do sprawdzenia"));
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    layout->addWidget(m_summary);
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("ReviewTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Kod"), QStringLiteral("Nazwa"),
                                        QStringLiteral("Adres"), QStringLiteral("Powód"),
                                        QStringLiteral("Od")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The finding index comes from the clicked row's first cell, so it stays right after sorting;
    // the bounds check skips an index outside m_findings.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const int i = m_table->item(row, 0)->data(findingRole).toInt();
        if (i >= 0 && i < m_findings.size())
            emit showRequested(m_findings[i]);
    });
    layout->addWidget(m_table);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // These are action-role buttons, with auto-default off so that Enter in the dialog presses
    // none of them.
    const auto add = [&](const QString &text, const QString &name) {
        QPushButton *b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *show = add(QStringLiteral("Pokaż"), QStringLiteral("ReviewShow"));
    QPushButton *again =
        add(QStringLiteral("Geokoduj ponownie"), QStringLiteral("ReviewRegeocode"));
    QPushButton *place = add(QStringLiteral("Umieść…"), QStringLiteral("ReviewPlace"));
    place->setToolTip(QStringLiteral("Kandydaci geokodera na mapie; wybierz jednego albo kliknij "
                                     "na mapie"));
    QPushButton *correct = add(QStringLiteral("Popraw na mapie"), QStringLiteral("ReviewCorrect"));
    QPushButton *keep = add(QStringLiteral("Zostaw"), QStringLiteral("ReviewKeep"));
    QPushButton *exportButton = add(QStringLiteral("Eksport CSV…"), QStringLiteral("ReviewExport"));
    keep->setToolTip(QStringLiteral("Położenie jest dobre: kontrahent znika z listy do następnej "
                                    "zmiany adresu"));
    // Show, place and correct act on the first selected finding in row order; regeocode and keep
    // take all selected findings.
    connect(show, &QPushButton::clicked, this, [this] {
        const QList<review::Finding> chosen = selectedFindings();
        if (!chosen.isEmpty())
            emit showRequested(chosen.first());
    });
    connect(again, &QPushButton::clicked, this, [this] {
        const QList<review::Finding> chosen = selectedFindings();
        if (!chosen.isEmpty())
            emit regeocodeRequested(chosen);
    });
    connect(place, &QPushButton::clicked, this, [this] {
        const QList<review::Finding> chosen = selectedFindings();
        if (!chosen.isEmpty())
            emit placeRequested(chosen.first());
    });
    connect(correct, &QPushButton::clicked, this, [this] {
        const QList<review::Finding> chosen = selectedFindings();
        if (!chosen.isEmpty())
            emit correctRequested(chosen.first());
    });
    connect(keep, &QPushButton::clicked, this, [this] {
        const QList<review::Finding> chosen = selectedFindings();
        if (!chosen.isEmpty())
            emit keepRequested(chosen);
    });
    connect(exportButton, &QPushButton::clicked, this, &ReviewDialog::exportCsv);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    // A proposal waits here, not in a box: the map beside stays usable.
    m_proposal = new QGroupBox(QStringLiteral("Propozycja"), this);
    m_proposal->setObjectName(QStringLiteral("ReviewProposal"));
    auto *proposalRow = new QHBoxLayout(m_proposal);
    m_proposalText = new QLabel(m_proposal);
    m_proposalText->setTextFormat(Qt::PlainText);
    m_proposalText->setWordWrap(true);
    m_proposalSave = new QPushButton(QStringLiteral("Zapisz"), m_proposal);
    m_proposalSave->setObjectName(QStringLiteral("ReviewProposalSave"));
    m_proposalSave->setAutoDefault(false);
    m_proposalSkip = new QPushButton(QStringLiteral("Pomiń"), m_proposal);
    m_proposalSkip->setObjectName(QStringLiteral("ReviewProposalSkip"));
    m_proposalSkip->setAutoDefault(false);
    proposalRow->addWidget(m_proposalText, 1);
    proposalRow->addWidget(m_proposalSave);
    proposalRow->addWidget(m_proposalSkip);
    connect(m_proposalSave, &QPushButton::clicked, this, &ReviewDialog::proposalSaveRequested);
    connect(m_proposalSkip, &QPushButton::clicked, this, &ReviewDialog::proposalSkipRequested);
    // The box stays hidden until showProposal gets a non-empty text.
    m_proposal->hide();
    layout->addWidget(m_proposal);
    layout->addWidget(buttons);
    resize(960, 460);
}

void ReviewDialog::setFindings(const QList<review::Finding> &findings)
{
    m_findings = findings;
    // Sorting is off while the table is filled, because a sorted table may move a row as its cells
    // are set and scatter one finding's cells.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(int(findings.size()));
    for (int i = 0; i < findings.size(); ++i) {
        const review::Finding &f = findings[i];
        // Plain text items: partner data never becomes markup here.
        const QStringList cells{
            f.partner.code, f.partner.name, f.partner.address(), review::reasonText(f.reason),
            f.since.isValid() ? f.since.toString(QStringLiteral("yyyy-MM-dd")) : QString()};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Every cell carries the index, because once the user sorts, the row number no longer
            // equals i.
            item->setData(findingRole, i);
            m_table->setItem(i, c, item);
        }
    }
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
    m_summary->setText(findings.isEmpty()
                           ? QStringLiteral("Żadne położenie nie wymaga sprawdzenia.")
                           : QStringLiteral("Kontrahentów do sprawdzenia: %1")
                                 .arg(review::partnerCount(findings)));
}

void ReviewDialog::showProposal(const QString &text, bool canSave, bool asking)
{
    // An empty text hides the box. While an answer is awaited both buttons are disabled, and
    // saving also needs canSave.
    m_proposal->setVisible(!text.isEmpty());
    m_proposalText->setText(text);
    m_proposalSave->setEnabled(canSave && !asking);
    m_proposalSkip->setEnabled(!asking);
}

QList<review::Finding> ReviewDialog::selectedFindings() const
{
    QList<review::Finding> out;
    QList<int> rows;
    // selectedRows gives one index per fully selected row. Sorting the rows makes the order follow
    // the view rather than the order of selection.
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        const int i = m_table->item(row, 0)->data(findingRole).toInt();
        if (i >= 0 && i < m_findings.size())
            out.append(m_findings[i]);
    }
    return out;
}

QByteArray ReviewDialog::csv() const
{
    // The export covers all findings, not only the selected ones.
    return tools::csvDocument(review::csvRows(m_findings));
}

void ReviewDialog::exportCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Eksport listy do sprawdzenia"), QStringLiteral("do_sprawdzenia.csv"),
        QStringLiteral("CSV (*.csv)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // The error text filled in by the writer is shown as it is.
    if (!tools::writeFileAtomically(path, csv(), &error))
        ui::ShowMessage(error);
}

ReviewController::ReviewController(session::Session &session, MapToolStrip *strip, QWidget *window)
    : QObject(window), m_session(session), m_strip(strip), m_window(window)
{
    // The strip's request opens the list, or raises it when it is already open.
    connect(strip, &MapToolStrip::reviewRequested, this, &ReviewController::openList);
    // After a run, once it has wholly ended.
    connect(&session, &session::Session::plotRunningChanged, this, [this](bool running) {
        if (!running) {
            // The scan is posted to the event loop, so it runs after every other receiver of this
            // change has run.
            QTimer::singleShot(0, this, [this] { check(); });
            return;
        }
        // A new run draws a new map: a proposal or a placing waiting on the
        // old one ends, and its marks go.
        if (m_placePanel)
            m_placePanel->close();
        // A proposal whose question is still out is not dropped here.
        dropProposal();
    });
}

ReviewController::~ReviewController() = default;

QString ReviewController::cachePath() const
{
    // When the map window is missing or not a WebMapPage, the cast gives null and the configured
    // file is not read; the cache's default path is used.
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    const QString configured = page ? page->settings().geocodeCacheFile : QString();
    return configured.isEmpty() ? plot::GeocodeCache::defaultPath() : configured;
}

bool ReviewController::check()
{
    // A scan may wait on the geocoder inside an event loop, so a second check arriving meanwhile
    // is refused.
    if (m_checking)
        return false;
    // No run starts while the towns are asked, and none is under way.
    session::PlotClaim claim(m_session);
    // No claim means a run is under way or is being claimed, so no scan starts.
    if (!claim.held())
        return false;
    m_checking = true;
    // The count -1 goes to the strip while the scan runs.
    if (m_strip)
        m_strip->setReviewCount(-1);
    ui::guard([&] {
        auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
        const QString path = cachePath();
        db::Connection &connection = *m_session.ADConnection1();
        const review::ProvenanceStore store(path, review::DatabaseKey::of(connection));
        // The provenance store and the geocode cache share one file path.
        plot::GeocodeCache cache(path);
        plot::EventLoopWait wait;
        std::unique_ptr<plot::TownLookup> towns;
        review::CheckOptions options;
        if (page) {
            // Towns are looked up only when the page exists; otherwise the scan gets a default
            // TownLocator and default options.
            towns =
                std::make_unique<plot::TownLookup>(*page, cache.isOpen() ? &cache : nullptr, wait);
            towns->setIntervalMs(page->settings().geocodeIntervalMs);
            towns->setWaitMs(page->settings().geocodeWaitMs);
            towns->setRetryNotFoundDays(page->settings().retryNotFoundDays);
            options.farFromTownKm = page->settings().farFromTownKm;
        }
        m_findings = review::scan(connection, store,
                                  towns ? towns->locator() : review::TownLocator(), options);
    });
    m_checking = false;
    publish();
    return true;
}

void ReviewController::publish()
{
    if (m_strip)
        m_strip->setReviewCount(review::partnerCount(m_findings));
    // An open dialog gets the new table and its rings redrawn.
    if (m_dialog) {
        m_dialog->setFindings(m_findings);
        highlight(true);
    }
}

void ReviewController::highlight(bool on)
{
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    if (!page || !m_strip)
        return;
    // Only marker numbers go into the script, never partner data.
    QStringList indexes;
    // Turning the rings off sends an empty list, which removes the old layer and adds an empty
    // one.
    if (on) {
        QSet<QString> codes;
        for (const review::Finding &f : m_findings)
            codes.insert(f.partner.code);
        // Partners with a negative markerIndex have no marker and get no ring.
        for (const webmap::MapPartner &p : m_strip->directory().partners())
            if (p.markerIndex >= 0 && codes.contains(p.code))
                indexes << QString::number(p.markerIndex);
    }
    // The script removes the previous ring layer first, so repeated calls do not stack rings.
    page->run(QStringLiteral(
                  "(function(ids){if(window.reviewRings){map.removeLayer(reviewRings);}"
                  "window.reviewRings=L.layerGroup();ids.forEach(function(i){"
                  "var r=markersArray[i];if(r){L.circleMarker([r.lat,r.lng],{radius:18,"
                  "color:'#d4145a',weight:3,fill:false,interactive:false}).addTo(reviewRings);}});"
                  "reviewRings.addTo(map);})([%1])")
                  .arg(indexes.join(QLatin1Char(','))));
}

void ReviewController::openList()
{
    // Only one list exists at a time. It deletes itself on close, and the next request builds a
    // new one.
    if (!m_dialog) {
        m_dialog = new ReviewDialog(m_window);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dialog, &ReviewDialog::showRequested, this, [this](const review::Finding &f) {
            if (m_strip)
                m_strip->showPartnerCode(f.partner.code);
        });
        connect(m_dialog, &ReviewDialog::correctRequested, this, [this](const review::Finding &f) {
            if (m_strip)
                m_strip->showPartnerCode(f.partner.code, true);
        });
        connect(m_dialog, &ReviewDialog::keepRequested, this, &ReviewController::keep);
        connect(m_dialog, &ReviewDialog::regeocodeRequested, this, &ReviewController::regeocode);
        connect(m_dialog, &ReviewDialog::proposalSaveRequested, this,
                &ReviewController::saveProposal);
        connect(m_dialog, &ReviewDialog::proposalSkipRequested, this,
                &ReviewController::skipProposal);
        connect(m_dialog, &ReviewDialog::placeRequested, this, [this](const review::Finding &f) {
            // The list is handed in as a window to hide while the panel lives. The empty acronym
            // makes the pin use the partner's name, and the search starts at once with the
            // partner's address.
            if (PlacePanel *panel = placeByHand(f.partner, QString(), {m_dialog.data()}))
                panel->search();
        });
        connect(m_dialog, &QObject::destroyed, this, [this] {
            highlight(false);
            // No proposal stays without its panel.
            if (m_proposing && !m_asking) {
                m_proposing = false;
                m_queue.start({});
                clearMarks();
            }
        });
        m_dialog->setFindings(m_findings);
        highlight(true);
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void ReviewController::keep(const QList<review::Finding> &findings)
{
    ui::guard([&] {
        review::ProvenanceStore store(cachePath(),
                                      review::DatabaseKey::of(*m_session.ADConnection1()));
        // When the store cannot be opened, the findings stay as they were.
        if (!store.isOpen()) {
            ui::ShowMessage(QStringLiteral("Nie można zapisać wyboru: pamięć geokodowania %1 "
                                           "jest niedostępna.")
                                .arg(cachePath()));
            return;
        }
        QSet<QString> kept;
        // Only findings whose keep succeeded are removed, and every finding with that partner id
        // goes with them.
        for (const review::Finding &f : findings)
            if (store.keep(f.partner.id, f.partner.address()))
                kept.insert(f.partner.id);
        m_findings.erase(
            std::remove_if(m_findings.begin(), m_findings.end(),
                           [&](const review::Finding &f) { return kept.contains(f.partner.id); }),
            m_findings.end());
    });
    publish();
}

void ReviewController::regeocode(const QList<review::Finding> &findings)
{
    if (m_asking)
        return;
    // Re-geocoding needs the map page and no run in progress.
    if (m_session.plotBusy() || !dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow())) {
        ui::ShowMessage(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return;
    }
    // The panel's marks and the proposal's would mix on the map.
    if (m_placePanel)
        m_placePanel->close();
    // The queue starts from the selected findings, and the silence count starts at zero for each
    // batch.
    m_queue.start(findings);
    m_proposing = true;
    m_silentInRow = 0;
    nextProposal();
}

void ReviewController::nextProposal()
{
    // The previous proposal's pins are cleared before the next one, and also when the queue is
    // done.
    clearMarks();
    if (m_queue.finished()) {
        m_proposing = false;
        if (m_dialog)
            m_dialog->showProposal(QString(), false, false);
        publish();
        return;
    }
    // The claim lasts only for this call, so no run starts while the geocoder is asked.
    session::PlotClaim claim(m_session);
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    if (!claim.held() || !page) {
        m_proposing = false;
        if (m_dialog)
            m_dialog->showProposal(QString(), false, false);
        ui::ShowMessage(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return;
    }
    // While m_asking is true, saves, skips, new batches and hand placing are refused, and the
    // dialog shows the question as pending with its buttons disabled.
    m_asking = true;
    showCurrentProposal();
    ui::guard([&] {
        const review::Partner partner = m_queue.current().partner;
        plot::GeocodeCache cache(cachePath());
        plot::EventLoopWait wait;
        plot::TownLookup lookup(*page, cache.isOpen() ? &cache : nullptr, wait);
        lookup.setIntervalMs(page->settings().geocodeIntervalMs);
        lookup.setWaitMs(page->settings().geocodeWaitMs);
        // Asked afresh: the partner's address may have been asked before,
        // found or not.
        lookup.setRetryNotFoundDays(0);
        lookup.setAskAfresh(true);
        // A geocoder silent for the partners before is not waited for again.
        lookup.setSilentInRow(m_silentInRow);
        // silentBefore tells whether the geocoder went silent for this partner, by comparing it
        // with the count after the lookups.
        const int silentBefore = m_silentInRow;
        plot::PlotRow row;
        row.postal = partner.postal;
        row.street = partner.street;
        row.city = partner.city;
        // The run's forms, the full address first.
        const std::pair<plot::AddressForm, review::Source> forms[] = {
            {plot::AddressForm::Full, review::Source::GeocodedFull},
            {plot::AddressForm::City, review::Source::GeocodedCity},
            {plot::AddressForm::Postal, review::Source::GeocodedPostal}};
        // The forms are tried in order; empty forms are skipped. The first hit is stored with its
        // source, and an unreachable geocoder stops the remaining forms.
        for (const auto &[form, source] : forms) {
            if (plot::isEmptyForm(row, form))
                continue;
            if (const std::optional<review::LatLon> found =
                    lookup.locateForm(plot::addressSent(row, form))) {
                m_silentInRow = lookup.silentInRow();
                m_queue.found(*found, source);
                return;
            }
            if (lookup.unreachable())
                break;
        }
        m_silentInRow = lookup.silentInRow();
        // notFound receives whether the geocoder was unreachable or stayed silent more times than
        // before this partner.
        m_queue.notFound(lookup.unreachable() || m_silentInRow > silentBefore);
    });
    // When the guarded block ended without recording an answer for the current partner, it is
    // recorded as not found, so the queue does not wait on it.
    if (!m_queue.finished() && !m_queue.current().asked)
        m_queue.notFound();
    m_asking = false;
    if (!m_dialog) {
        // The list was closed while the geocoder was asked: no panel, no proposal.
        m_proposing = false;
        m_queue.start({});
        return;
    }
    showCurrentProposal();
}

void ReviewController::showCurrentProposal()
{
    if (m_queue.finished())
        return;
    const review::PositionProposal &p = m_queue.current();
    if (m_dialog)
        m_dialog->showProposal(m_queue.text(), p.found, m_asking);
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    // Pins are drawn only for a found position; otherwise the proposal text alone is shown.
    if (!page || !p.found)
        return;
    // Both pins where the list does not hide them.
    QMargins free;
    // The margins describe the part of the map view left visible beside the list on screen; they
    // go to the page in the order top, right, bottom, left.
    if (QWebEngineView *view = QWebEngineView::forPage(page->page()); view && m_dialog)
        free = uncoveredMargins(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()),
                                m_dialog->frameGeometry());
    ui::guard([&] {
        page->run(QStringLiteral("showPositionProposal(%1,%2,%3,%4,%5,%6,%7,%8)")
                      .arg(QString::number(p.old.latitude, 'f', 7),
                           QString::number(p.old.longitude, 'f', 7),
                           QString::number(p.fresh.latitude, 'f', 7),
                           QString::number(p.fresh.longitude, 'f', 7))
                      .arg(free.top())
                      .arg(free.right())
                      .arg(free.bottom())
                      .arg(free.left()));
    });
}

void ReviewController::dropProposal()
{
    // While a question is out, the proposal is kept, because its answer still has to land in the
    // queue.
    if (!m_proposing || m_asking)
        return;
    m_proposing = false;
    m_queue.start({});
    clearMarks();
    if (m_dialog)
        m_dialog->showProposal(QString(), false, false);
}

void ReviewController::clearMarks()
{
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    if (!page)
        return;
    ui::guard([&] { page->run(QStringLiteral("clearPlacing()")); });
}

void ReviewController::dropFindings(const QString &partnerId)
{
    m_findings.erase(
        std::remove_if(m_findings.begin(), m_findings.end(),
                       [&](const review::Finding &g) { return g.partner.id == partnerId; }),
        m_findings.end());
}

void ReviewController::saveProposal()
{
    // Saving needs a running batch, no question out and a found position for the current partner.
    if (!m_proposing || m_asking || m_queue.finished() || !m_queue.current().found)
        return;
    if (m_session.plotBusy()) {
        ui::ShowMessage(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return;
    }
    // The proposal is copied before saving, so it stays usable whatever m_queue.save does to the
    // queue.
    const review::PositionProposal p = m_queue.current();
    bool stored = false;
    ui::guard([&] {
        if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
            m_session.ensureCoordinateAttributes();
        db::Dataset query(m_session.ADConnection1());
        review::ProvenanceStore store(cachePath(),
                                      review::DatabaseKey::of(*m_session.ADConnection1()));
        bool recorded = false;
        stored = m_queue.save(query, m_session.AttrIdN(), m_session.AttrIdE(), store, &recorded);
        if (stored && !recorded)
            ui::ShowMessage(
                review::originNotKeptText(p.partner.code, QDir::toNativeSeparators(cachePath())));
    });
    if (!stored)
        return;
    // The strip moves the pin to the new point, with a position line stamped with the current UTC
    // time.
    if (m_strip) {
        review::Provenance found;
        found.source = p.source;
        found.stored = QDateTime::currentDateTimeUtc();
        m_strip->movePartnerPin(p.partner.code, p.fresh.latitude, p.fresh.longitude,
                                review::positionLine(found));
    }
    // Every finding of the saved partner leaves the list before the next proposal is asked.
    dropFindings(p.partner.id);
    if (m_dialog)
        m_dialog->setFindings(m_findings);
    nextProposal();
}

void ReviewController::skipProposal()
{
    if (!m_proposing || m_asking)
        return;
    // After the skip, nextProposal asks for the next partner or ends the batch.
    m_queue.skip();
    nextProposal();
}

PlacePanel *ReviewController::placePanel() const
{
    return m_placePanel.data();
}

PlacePanel *ReviewController::placeByHand(const review::Partner &partner, const QString &acronym,
                                          const QList<QWidget *> &aside)
{
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    if (!page) {
        ui::ShowMessage(QStringLiteral("Mapa nie jest wczytana; naciśnij „Mapa”."));
        return nullptr;
    }
    // A hand placing is refused while a proposal's answer is awaited.
    if (m_asking) {
        // A proposal's question is out: its answer would clear the panel.
        ui::ShowMessage(QStringLiteral("Poczekaj na odpowiedź geokodera dla poprzedniego "
                                       "kontrahenta."));
        return nullptr;
    }
    if (m_placePanel)
        m_placePanel->close(); // one partner at a time: its marks go
    // The proposal's marks and the panel's would mix on the map.
    dropProposal();
    // The geocode cache's file also serves as the panel's provenance store.
    m_placePanel = new PlacePanel(m_session, *page, partner, cachePath(), m_window);
    m_placePanel->setAttribute(Qt::WA_DeleteOnClose);
    // The pin's description uses the acronym, or the partner's name when the acronym is empty.
    const QString name = acronym.isEmpty() ? partner.name : acronym;
    // On a stored placing, this builds the pin's description and places the pin on the strip,
    // taking the pin's kind from the directory when the partner is known there. The partner's
    // findings are then dropped, the list is published again and partnerPlaced is emitted.
    connect(m_placePanel, &PlacePanel::placed, this, [this, name](const review::Partner &p) {
        plot::PlotRow row;
        row.id = p.id;
        row.code = p.code;
        row.acronym = name;
        row.postal = p.postal;
        row.street = p.street;
        row.city = p.city;
        review::Provenance origin;
        origin.source = review::Source::HandPlaced;
        origin.stored = QDateTime::currentDateTimeUtc();
        webmap::PlacedPin pin;
        pin.id = p.id;
        pin.code = p.code;
        pin.name = p.name;
        pin.lat = p.latitude.toDouble();
        pin.lng = p.longitude.toDouble();
        pin.infoHtml =
            plot::description(row) + QStringLiteral("<BR>") + review::positionLine(origin);
        if (m_strip) {
            if (const webmap::MapPartner *known = m_strip->directory().byId(p.id))
                pin.kind = known->kind;
            m_strip->placePartnerPin(p.id, pin.lat, pin.lng, pin.infoHtml);
        }
        dropFindings(p.id);
        publish();
        emit partnerPlaced(pin);
    });
    // Visible windows handed in are hidden while the panel lives and shown again when it is
    // destroyed. A QPointer skips one deleted first, and windows already hidden are left alone.
    for (QWidget *w : aside) {
        if (!w || !w->isVisible())
            continue;
        QPointer<QWidget> back(w);
        w->hide();
        connect(m_placePanel, &QObject::destroyed, w, [back] {
            if (back)
                back->show();
        });
    }
    // Beside the map's middle, where the candidates are shown, not over it.
    m_placePanel->winId();
    // expandedTo keeps at least the widget's own size when the frame is not yet larger.
    const QSize frame = m_placePanel->frameGeometry().size().expandedTo(m_placePanel->size());
    const QRect area = m_window->window()->geometry();
    // The point is the area's centre moved 1 px left, so it lies on the left half and the panel
    // goes to the right edge, which matches the offset showAnswer sends to the page.
    m_placePanel->move(placeAside(area, frame, area.center() - QPoint(1, 0)));
    m_placePanel->show();
    m_placePanel->raise();
    return m_placePanel;
}
