#include "windows/MapToolStrip.h"
#include "windows/NearbyDialog.h"

#include "db/Dataset.h"
#include "db/Statements.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "review/Provenance.h"
#include "session/Session.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"
#include "ui/Messages.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
struct KindLook {
    const char *text;
    const char *picture;
};
// By marker code, as the legend names them.
const char *const kindTips[webmap::partnerKindCount] = {"odbiorcy", "konkurencja",
                                                        "konkurencja i odbiorca"};
const KindLook kindLooks[webmap::partnerKindCount] = {
    {"Odbiorcy", "marker_red"},
    {"Konkurencja", "marker_orange"},
    {"Obie", "marker_blue"},
};

} // namespace

MapToolStrip::MapToolStrip(session::Session &session, QWidget *parent)
    : QFrame(parent), m_session(session)
{
    setObjectName(QStringLiteral("MapToolStrip"));
    setFrameStyle(QFrame::NoFrame);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);
    auto *showLabel = new QLabel(QStringLiteral("Widoczni:"), this);
    row->addWidget(showLabel);
    for (int code = 0; code < webmap::partnerKindCount; ++code) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("MapKind%1").arg(code));
        b->setText(QString::fromUtf8(kindLooks[code].text));
        b->setIcon(QIcon(
            QStringLiteral(":/windows/images/%1.svg").arg(QLatin1String(kindLooks[code].picture))));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setChecked(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setToolTip(
            QStringLiteral("Pokaż lub ukryj pinezki: %1").arg(QString::fromUtf8(kindTips[code])));
        connect(b, &QToolButton::toggled, this, [this, code](bool on) { kindToggled(code, on); });
        row->addWidget(b);
        m_kinds[code] = b;
    }
    row->addSpacing(10);
    auto *findLabel = new QLabel(QStringLiteral("&Znajdź:"), this);
    row->addWidget(findLabel);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("MapSearch"));
    m_search->setPlaceholderText(QStringLiteral("kod lub nazwa kontrahenta"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(150);
    findLabel->setBuddy(m_search);
    m_completions = new QStringListModel(this);
    m_completer = new QCompleter(m_completions, this);
    // The list is chosen here (prefix of code or name); the completer only shows it.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_search->setCompleter(m_completer);
    connect(m_search, &QLineEdit::textEdited, this, &MapToolStrip::updateCompletions);
    connect(m_search, &QLineEdit::returnPressed, this, &MapToolStrip::showTyped);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &text) {
                m_search->setText(text);
                showTyped();
            });
    row->addWidget(m_search, 1);
    m_show = new QPushButton(QStringLiteral("Pokaż"), this);
    m_show->setObjectName(QStringLiteral("MapSearchShow"));
    m_show->setToolTip(QStringLiteral("Pokaż kontrahenta na mapie"));
    connect(m_show, &QPushButton::clicked, this, &MapToolStrip::showTyped);
    row->addWidget(m_show);
    row->addSpacing(10);
    m_heat = new QToolButton(this);
    m_heat->setObjectName(QStringLiteral("MapHeat"));
    m_heat->setText(QStringLiteral("Gęstość"));
    m_heat->setCheckable(true);
    m_heat->setAutoRaise(true);
    m_heat->setFocusPolicy(Qt::StrongFocus);
    m_heat->setToolTip(QStringLiteral("Mapa cieplna odbiorców pokazanych rodzajów"));
    connect(m_heat, &QToolButton::toggled, this, &MapToolStrip::heatToggled);
    row->addWidget(m_heat);
    m_correct = new QToolButton(this);
    m_correct->setObjectName(QStringLiteral("MapCorrection"));
    m_correct->setText(QStringLiteral("Korekta"));
    m_correct->setCheckable(true);
    m_correct->setAutoRaise(true);
    m_correct->setFocusPolicy(Qt::StrongFocus);
    m_correct->setToolTip(
        QStringLiteral("Korekta położenia: pinezki kontrahentów można przeciągnąć na "
                       "właściwe miejsce"));
    connect(m_correct, &QToolButton::toggled, this, &MapToolStrip::correctionToggled);
    row->addWidget(m_correct);
    m_undo = new QToolButton(this);
    m_undo->setObjectName(QStringLiteral("MapCorrectionUndo"));
    m_undo->setText(QStringLiteral("Cofnij"));
    m_undo->setAutoRaise(true);
    m_undo->setFocusPolicy(Qt::StrongFocus);
    m_undo->setEnabled(false);
    connect(m_undo, &QToolButton::clicked, this, &MapToolStrip::undoCorrection);
    row->addWidget(m_undo);
    row->addSpacing(10);
    m_export = new QToolButton(this);
    m_export->setObjectName(QStringLiteral("MapExport"));
    m_export->setText(QStringLiteral("Eksport…"));
    m_export->setAutoRaise(true);
    m_export->setFocusPolicy(Qt::StrongFocus);
    m_export->setToolTip(
        QStringLiteral("Zapisz pokazane pinezki: CSV, GeoJSON, KML albo mapa HTML"));
    connect(m_export, &QToolButton::clicked, this, &MapToolStrip::exportClicked);
    row->addWidget(m_export);
    m_review = new QToolButton(this);
    m_review->setObjectName(QStringLiteral("MapReview"));
    m_review->setAutoRaise(true);
    m_review->setFocusPolicy(Qt::StrongFocus);
    m_review->setToolTip(QStringLiteral("Położenia do sprawdzenia: adres zmieniony, daleko od "
                                        "miejscowości, wspólny punkt, przybliżone, poza krajem"));
    connect(m_review, &QToolButton::clicked, this, &MapToolStrip::reviewRequested);
    row->addWidget(m_review);
    setReviewCount(0);
    row->addStretch(0);
    askRadius = [this](double, double, double *km) {
        QMenu menu(this);
        QAction *nearby = menu.addAction(QStringLiteral("Kontrahenci w promieniu…"));
        if (menu.exec(QCursor::pos()) != nearby)
            return false;
        bool ok = false;
        // The label sets the dialog's width, wide enough for its caption.
        QInputDialog dialog(window());
        dialog.setWindowTitle(QStringLiteral("Kontrahenci w promieniu"));
        dialog.setLabelText(QStringLiteral("Promień okręgu wokół wskazanego punktu [km]:"));
        dialog.setInputMode(QInputDialog::DoubleInput);
        dialog.setDoubleRange(0.1, 20000);
        dialog.setDoubleDecimals(1);
        dialog.setDoubleValue(m_lastRadiusKm);
        ok = dialog.exec() == QDialog::Accepted;
        const double value = dialog.doubleValue();
        if (ok) {
            *km = value;
            m_lastRadiusKm = value;
        }
        return ok;
    };
    showNearby = [this](const QList<webmap::NearbyPartner> &list, double km) {
        showNearbyWindow(list, km);
    };
    ask = [this](const QString &question) {
        return QMessageBox::question(window(), ui::applicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    setFixedHeight(sizeHint().height());
}

void MapToolStrip::setMapPage(webmap::WebMapPage *page)
{
    if (m_page)
        disconnect(m_page->bridge(), nullptr, this, nullptr);
    m_page = page;
    if (page) {
        connect(page->bridge(), &webmap::PageBridge::markerMoved, this,
                &MapToolStrip::markerDropped);
        connect(page->bridge(), &webmap::PageBridge::contextMenuOnMap, this,
                &MapToolStrip::nearbyRequested);
    }
}

void MapToolStrip::setCounts(const webmap::KindCounts &counts)
{
    m_counts = counts;
    emit countsChanged(counts);
}

void MapToolStrip::kindToggled(int code, bool on)
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        setCounts(mapTools.setKindShown(code, on));
        if (m_heat->isChecked())
            mapTools.setHeatMap(true);
    });
}

void MapToolStrip::refreshAfterRun()
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        m_page->placeQueuedMarkers();
        m_directory.build(tools::readPlotRows(m_session), mapTools.markerPositions());
        setCounts(mapTools.kindCounts());
        // The markers are new: earlier corrections are no longer on this map.
        m_moves.clear();
        m_log.clear();
        updateUndo();
        if (m_correct->isChecked())
            mapTools.setCorrectionMode(true);
        if (m_heat->isChecked())
            mapTools.setHeatMap(true);
    });
}

void MapToolStrip::heatToggled(bool on)
{
    ui::guard([&] {
        if (m_page)
            webmap::MapTools(m_page).setHeatMap(on);
    });
}

void MapToolStrip::correctionToggled(bool on)
{
    ui::guard([&] {
        if (m_page)
            webmap::MapTools(m_page).setCorrectionMode(on);
    });
}

void MapToolStrip::updateUndo()
{
    m_undo->setEnabled(m_log.canUndo() && !m_moves.isEmpty());
    m_undo->setToolTip(
        m_log.canUndo()
            ? QStringLiteral("Cofnij poprawkę położenia kontrahenta %1").arg(m_log.last().code)
            : QString());
}

void MapToolStrip::markerDropped(int index, double lat, double lng)
{
    // This may run while another call waits for the page (the drop comes
    // over the channel whenever the event loop runs): nothing here waits
    // for the page, the pin's move is only queued.
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        const webmap::MapPartner *p = m_directory.byMarker(index);
        if (!p) {
            if (m_correct->isChecked())
                ui::ShowMessage(QStringLiteral("Nie wiadomo, którego kontrahenta jest ta pinezka; "
                                               "naciśnij \"Mapa\" i spróbuj ponownie."));
            return;
        }
        const double oldLat = p->lat;
        const double oldLng = p->lng;
        if (!m_correct->isChecked() || m_session.plotBusy() ||
            !webmap::PageBridge::validPosition(lat, lng)) {
            mapTools.moveMarker(index, oldLat, oldLng);
            return;
        }
        const QString latitude = QString::number(lat, 'f', 6);
        const QString longitude = QString::number(lng, 'f', 6);
        const QString code = p->code;
        const QString id = p->id;
        if (!ask(QStringLiteral("Zapisać nowe położenie kontrahenta %1?").arg(code))) {
            mapTools.moveMarker(index, oldLat, oldLng);
            return;
        }
        try {
            if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
                m_session.ensureCoordinateAttributes();
            db::Dataset query(m_session.ADConnection1());
            m_log.apply(query, m_session.AttrIdN(), m_session.AttrIdE(), id, code, latitude,
                        longitude);
            review::recordStored(query, id, review::Source::HandCorrection, latitude, longitude);
        } catch (...) {
            mapTools.moveMarker(index, oldLat, oldLng);
            throw;
        }
        m_moves.append({index, oldLat, oldLng});
        m_directory.setMarkerPosition(index, latitude.toDouble(), longitude.toDouble());
        mapTools.moveMarker(index, latitude.toDouble(), longitude.toDouble());
        updateUndo();
    });
}

void MapToolStrip::undoCorrection()
{
    ui::guard([&] {
        if (!m_log.canUndo() || m_moves.isEmpty())
            return;
        db::Dataset query(m_session.ADConnection1());
        m_log.undo(query);
        const MarkerMove move = m_moves.takeLast();
        m_directory.setMarkerPosition(move.index, move.lat, move.lng);
        if (m_page)
            webmap::MapTools(m_page).moveMarker(move.index, move.lat, move.lng);
        updateUndo();
    });
}

void MapToolStrip::updateCompletions(const QString &text)
{
    QStringList shown;
    for (const webmap::MapPartner &p : m_directory.matching(text))
        shown.append(webmap::PartnerDirectory::displayText(p));
    m_completions->setStringList(shown);
    if (!shown.isEmpty())
        m_completer->complete();
}

void MapToolStrip::showTyped()
{
    ui::guard([&] {
        const QString text = m_search->text().trimmed();
        if (text.isEmpty())
            return;
        const webmap::MapPartner *p = m_directory.find(text);
        if (!p) {
            ui::ShowMessage(QStringLiteral("Nie znaleziono kontrahenta „%1” wśród "
                                           "kontrahentów naniesionych na mapę.")
                                .arg(text));
            return;
        }
        if (p->markerIndex < 0) {
            ui::ShowMessage(QStringLiteral("Kontrahent %1 nie jest naniesiony na mapę (brak "
                                           "współrzędnych).")
                                .arg(p->code));
            return;
        }
        if (!m_page)
            return;
        if (!m_kinds[p->kind]->isChecked())
            m_kinds[p->kind]->setChecked(true); // its pins are shown again
        webmap::MapTools(m_page).showMarker(p->markerIndex);
    });
}

void MapToolStrip::setReviewCount(int count)
{
    if (count < 0) {
        m_review->setText(QStringLiteral("Do sprawdzenia (…)"));
        return;
    }
    m_review->setText(QStringLiteral("Do sprawdzenia (%1)").arg(count));
}

bool MapToolStrip::showPartnerCode(const QString &code, bool correct)
{
    const webmap::MapPartner *found = nullptr;
    for (const webmap::MapPartner &p : m_directory.partners())
        if (p.code == code && p.markerIndex >= 0)
            found = &p;
    if (!found || !m_page) {
        ui::ShowMessage(
            QStringLiteral("Kontrahent %1 nie ma pinezki na mapie; naciśnij „Mapa”.").arg(code));
        return false;
    }
    if (!m_kinds[found->kind]->isChecked())
        m_kinds[found->kind]->setChecked(true);
    if (correct && !m_correct->isChecked())
        m_correct->setChecked(true);
    webmap::MapTools(m_page).showMarker(found->markerIndex);
    return true;
}

void MapToolStrip::movePartnerPin(const QString &code, double lat, double lng)
{
    if (!m_page)
        return;
    for (const webmap::MapPartner &p : m_directory.partners())
        if (p.code == code && p.markerIndex >= 0) {
            m_directory.setMarkerPosition(p.markerIndex, lat, lng);
            webmap::MapTools(m_page).moveMarker(p.markerIndex, lat, lng);
            return;
        }
}

QByteArray MapToolStrip::nearbyCsv(const QList<webmap::NearbyPartner> &list)
{
    return NearbyDialog::csv(list);
}

void MapToolStrip::nearbyRequested(double lat, double lng)
{
    ui::guard([&] {
        double km = 0;
        if (!m_page || !askRadius(lat, lng, &km) || !(km > 0))
            return;
        const QList<webmap::NearbyPartner> list = webmap::partnersWithin(
            m_directory.partners(), lat, lng, km,
            [this](const webmap::MapPartner &p) { return m_kinds[p.kind]->isChecked(); });
        m_page->run(QStringLiteral("showNearbyCircle(%1,%2,%3)")
                        .arg(QString::number(lat, 'f', 7), QString::number(lng, 'f', 7),
                             QString::number(km, 'f', 3)));
        showNearby(list, km);
    });
}

void MapToolStrip::showNearbyWindow(const QList<webmap::NearbyPartner> &list, double km)
{
    auto *dialog = new NearbyDialog(list, km, window());
    connect(dialog, &NearbyDialog::partnerChosen, this, [this](int markerIndex) {
        ui::guard([&] {
            if (m_page)
                webmap::MapTools(m_page).showMarker(markerIndex);
        });
    });
    dialog->show();
}

bool MapToolStrip::exportShown(const QString &path)
{
    bool written = false;
    ui::guard([&] {
        if (!m_page)
            return;
        const QList<tools::ExportPin> pins =
            tools::pinsOf(m_directory, webmap::MapTools(m_page).shownMarkers());
        QString error;
        written = tools::exportPins(path, pins, m_page->settings().tileUrl, &error);
        if (!written)
            ui::ShowMessage(error);
    });
    return written;
}

void MapToolStrip::exportClicked()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("Eksport pokazanych kontrahentów"),
        QStringLiteral("kontrahenci.csv"),
        QStringLiteral("CSV (*.csv);;GeoJSON (*.geojson);;KML (*.kml);;Mapa HTML (*.html)"),
        &filter);
    if (!path.isEmpty())
        exportShown(path);
}
