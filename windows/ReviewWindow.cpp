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

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const int i = m_table->item(row, 0)->data(findingRole).toInt();
        if (i >= 0 && i < m_findings.size())
            emit showRequested(m_findings[i]);
    });
    layout->addWidget(m_table);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    const auto add = [&](const QString &text, const QString &name) {
        QPushButton *b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *show = add(QStringLiteral("Pokaż"), QStringLiteral("ReviewShow"));
    QPushButton *again =
        add(QStringLiteral("Geokoduj ponownie"), QStringLiteral("ReviewRegeocode"));
    QPushButton *correct = add(QStringLiteral("Popraw na mapie"), QStringLiteral("ReviewCorrect"));
    QPushButton *keep = add(QStringLiteral("Zostaw"), QStringLiteral("ReviewKeep"));
    QPushButton *exportButton = add(QStringLiteral("Eksport CSV…"), QStringLiteral("ReviewExport"));
    keep->setToolTip(QStringLiteral("Położenie jest dobre: kontrahent znika z listy do następnej "
                                    "zmiany adresu"));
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
    layout->addWidget(buttons);
    resize(860, 460);
}

void ReviewDialog::setFindings(const QList<review::Finding> &findings)
{
    m_findings = findings;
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

QList<review::Finding> ReviewDialog::selectedFindings() const
{
    QList<review::Finding> out;
    QList<int> rows;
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
    return tools::csvDocument(review::csvRows(m_findings));
}

void ReviewDialog::exportCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Eksport listy do sprawdzenia"), QStringLiteral("do_sprawdzenia.csv"),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!tools::writeFileAtomically(path, csv(), &error))
        ui::ShowMessage(error);
}

ReviewController::ReviewController(session::Session &session, MapToolStrip *strip, QWidget *window)
    : QObject(window), m_session(session), m_strip(strip), m_window(window)
{
    ask = [this](const QString &question) {
        return QMessageBox::question(m_window, QStringLiteral("Do sprawdzenia"), question,
                                     QMessageBox::Save | QMessageBox::Discard,
                                     QMessageBox::Save) == QMessageBox::Save;
    };
    connect(strip, &MapToolStrip::reviewRequested, this, &ReviewController::openList);
    // After a run, once it has wholly ended.
    connect(&session, &session::Session::plotRunningChanged, this, [this](bool running) {
        if (!running)
            QTimer::singleShot(0, this, [this] { check(); });
    });
}

ReviewController::~ReviewController() = default;

QString ReviewController::cachePath() const
{
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    const QString configured = page ? page->settings().geocodeCacheFile : QString();
    return configured.isEmpty() ? plot::GeocodeCache::defaultPath() : configured;
}

bool ReviewController::check()
{
    if (m_checking)
        return false;
    // No run starts while the towns are asked, and none is under way.
    session::PlotClaim claim(m_session);
    if (!claim.held())
        return false;
    m_checking = true;
    if (m_strip)
        m_strip->setReviewCount(-1);
    ui::guard([&] {
        auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
        const QString path = cachePath();
        db::Connection &connection = *m_session.ADConnection1();
        const review::ProvenanceStore store(path, review::DatabaseKey::of(connection));
        plot::GeocodeCache cache(path);
        plot::EventLoopWait wait;
        std::unique_ptr<plot::TownLookup> towns;
        review::CheckOptions options;
        if (page) {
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
    if (on) {
        QSet<QString> codes;
        for (const review::Finding &f : m_findings)
            codes.insert(f.partner.code);
        for (const webmap::MapPartner &p : m_strip->directory().partners())
            if (p.markerIndex >= 0 && codes.contains(p.code))
                indexes << QString::number(p.markerIndex);
    }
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
        connect(m_dialog, &QObject::destroyed, this, [this] { highlight(false); });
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
        if (!store.isOpen()) {
            ui::ShowMessage(QStringLiteral("Nie można zapisać wyboru: pamięć geokodowania %1 "
                                           "jest niedostępna.")
                                .arg(cachePath()));
            return;
        }
        QSet<QString> kept;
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
    session::PlotClaim claim(m_session);
    auto *page = dynamic_cast<webmap::WebMapPage *>(m_session.MapWindow());
    if (!claim.held() || !page) {
        ui::ShowMessage(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return;
    }
    ui::guard([&] {
        const QString path = cachePath();
        plot::GeocodeCache cache(path);
        plot::EventLoopWait wait;
        plot::TownLookup lookup(*page, cache.isOpen() ? &cache : nullptr, wait);
        lookup.setIntervalMs(page->settings().geocodeIntervalMs);
        lookup.setWaitMs(page->settings().geocodeWaitMs);
        // Asked afresh: the partner's address may have been asked before.
        lookup.setRetryNotFoundDays(0);
        QSet<QString> done;
        for (const review::Finding &f : findings) {
            if (done.contains(f.partner.id))
                continue;
            done.insert(f.partner.id);
            plot::PlotRow row;
            row.postal = f.partner.postal;
            row.street = f.partner.street;
            row.city = f.partner.city;
            const std::optional<review::LatLon> found =
                lookup.locateForm(plot::addressSent(row, plot::AddressForm::Full));
            if (!found) {
                ui::ShowMessage(QStringLiteral("Geokoder nie znalazł adresu „%1” kontrahenta %2.")
                                    .arg(f.partner.address(), f.partner.code));
                continue;
            }
            const review::LatLon old{f.partner.latitude.toDouble(), f.partner.longitude.toDouble()};
            const double km = review::distanceKm(old, *found);
            const QString latitude = QString::number(found->latitude, 'f', 6);
            const QString longitude = QString::number(found->longitude, 'f', 6);
            const QString question =
                QStringLiteral("Kontrahent %1, %2\nObecne położenie: %3, %4\nNowe położenie: "
                               "%5, %6 (%7 km od obecnego)\n\nZapisać nowe położenie?")
                    .arg(f.partner.code, f.partner.address(), f.partner.latitude,
                         f.partner.longitude, latitude, longitude, QLocale().toString(km, 'f', 2));
            if (!ask(question))
                continue;
            if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
                m_session.ensureCoordinateAttributes();
            db::Dataset query(m_session.ADConnection1());
            db::storeCoordinates(query, m_session.AttrIdN(), m_session.AttrIdE(), f.partner.id,
                                 latitude, longitude);
            review::ProvenanceStore store(path,
                                          review::DatabaseKey::of(*m_session.ADConnection1()));
            store.record(f.partner.id, review::Source::GeocodedFull, f.partner.address(), latitude,
                         longitude);
            if (m_strip)
                m_strip->movePartnerPin(f.partner.code, found->latitude, found->longitude);
            m_findings.erase(std::remove_if(m_findings.begin(), m_findings.end(),
                                            [&](const review::Finding &g) {
                                                return g.partner.id == f.partner.id;
                                            }),
                             m_findings.end());
        }
    });
    publish();
}
