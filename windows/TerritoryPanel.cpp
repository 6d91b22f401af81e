/*
 * Keeps a book of sales areas loaded from a file and shows them as table rows, with one extra last
 * row for partners outside every area, beside the shapes drawn on the map page. Each area change,
 * from the form, the buttons, an import or the page bridge's drawn, edited and removed signals,
 * goes through changed(). changed() saves the file, updates the status line, redraws the map and
 * recounts. The count runs on a worker thread over snapshots of the areas and the placed partners;
 * countDone stores the assignment, refills the table and reapplies the map's marker filter for the
 * chosen row. Export and "add to route" only run when a finished count matches the current number
 * of areas, and dialogs come through replaceable function members.
 */
#include "windows/TerritoryPanel.h"

#include "db/BusyCursor.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "map/TerritoryMap.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"
#include "tools/TerritoryList.h"
#include "ui/Messages.h"

#include <QColorDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// The kind columns are reached as CustomersColumn + kind, so they must stay next to each other, in
// kind order, right before TotalColumn.
enum Column {
    NameColumn,
    PersonColumn,
    CustomersColumn,
    CompetitorsColumn,
    BothColumn,
    TotalColumn
};
// Must equal the number of Column entries; the table is created with this many columns.
constexpr int columnCount = 6;
// The user-role id of the extra "outside every area" row, and the value of m_filteredId while that
// row filters the map.
const QString outsideId = QStringLiteral("-");

// Compares in order and only by marker index, position, kind and code. Lists that differ only in
// name, id or address count as the same, so no recount follows; the same partners in another order
// count as different.
bool samePartners(const QList<webmap::MapPartner> &a, const QList<webmap::MapPartner> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].markerIndex != b[i].markerIndex || a[i].lat != b[i].lat || a[i].lng != b[i].lng ||
            a[i].kind != b[i].kind || a[i].code != b[i].code)
            return false;
    return true;
}

// Selectable and enabled only, with no editable flag; every change goes through the form fields
// below the table.
QTableWidgetItem *textItem(const QString &text)
{
    // Plain text items: partner and area data never become markup here.
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem *countItem(const QString &text)
{
    QTableWidgetItem *item = textItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A 14×14 square filled with the area's color, used in the name cells and on the color button.
QIcon colorIcon(const QString &color)
{
    QPixmap swatch(14, 14);
    swatch.fill(QColor(color));
    return QIcon(swatch);
}

} // namespace

// Builds the tool row, the table, the detail form and the bottom row, then installs the default
// dialogs. reload() must come last, because it fills widgets that have to exist by then.
TerritoryPanel::TerritoryPanel(session::Session &session, const QString &areasPath, QWidget *parent)
    : QWidget(parent), m_session(session), m_book(areasPath)
{
    setObjectName(QStringLiteral("TerritoryPanel"));
    auto *layout = new QVBoxLayout(this);

    auto *tools = new QHBoxLayout;
    m_draw = new QToolButton(this);
    m_draw->setObjectName(QStringLiteral("TerritoryDraw"));
    m_draw->setText(QStringLiteral("Rysuj"));
    m_draw->setCheckable(true);
    m_draw->setToolTip(QStringLiteral("Rysowanie i zmiana obszarów na mapie: wielokąt, "
                                      "prostokąt, wierzchołki, przesuwanie, usuwanie"));
    // Both user clicks and setDrawing's own setChecked arrive here, so the page's edit mode always
    // follows the button.
    connect(m_draw, &QToolButton::toggled, this, &TerritoryPanel::setDrawing);
    tools->addWidget(m_draw);
    auto *import = new QPushButton(QStringLiteral("Import…"), this);
    import->setToolTip(QStringLiteral("Obszary z pliku GeoJSON (np. kody pocztowe, gminy)"));
    connect(import, &QPushButton::clicked, this, &TerritoryPanel::importClicked);
    tools->addWidget(import);
    auto *exportAreas = new QPushButton(QStringLiteral("Zapisz obszary…"), this);
    exportAreas->setToolTip(QStringLiteral("Obszary jako plik GeoJSON"));
    connect(exportAreas, &QPushButton::clicked, this, &TerritoryPanel::exportAreasClicked);
    tools->addWidget(exportAreas);
    tools->addStretch(1);
    auto *all = new QPushButton(QStringLiteral("Pokaż wszystkich"), this);
    all->setToolTip(QStringLiteral("Wszystkie pinezki na mapie, bez wyróżnionego obszaru"));
    connect(all, &QPushButton::clicked, this, &TerritoryPanel::showAll);
    tools->addWidget(all);
    layout->addLayout(tools);

    m_table = new QTableWidget(0, columnCount, this);
    m_table->setObjectName(QStringLiteral("TerritoryTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Obszar"), QStringLiteral("Osoba"),
                                        QStringLiteral("Odbiorcy"), QStringLiteral("Konkurencja"),
                                        QStringLiteral("Obie"), QStringLiteral("Razem")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(PersonColumn, QHeaderView::Stretch);
    // Every selection change, including fillTable's own selectRow, reaches rowSelected; m_filling
    // stops the re-entry.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &TerritoryPanel::rowSelected);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &TerritoryPanel::showTableMenu);
    layout->addWidget(m_table, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("TerritoryStatus"));
    layout->addWidget(m_status);

    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("TerritoryName"));
    // Name, person and priority all end in applyDetails, which saves only when a value really
    // differs, so merely moving focus writes nothing.
    connect(m_name, &QLineEdit::editingFinished, this, &TerritoryPanel::applyDetails);
    form->addRow(QStringLiteral("&Nazwa:"), m_name);
    m_person = new QLineEdit(this);
    m_person->setObjectName(QStringLiteral("TerritoryPerson"));
    m_person->setPlaceholderText(QStringLiteral("handlowiec, do którego należy obszar"));
    connect(m_person, &QLineEdit::editingFinished, this, &TerritoryPanel::applyDetails);
    form->addRow(QStringLiteral("&Osoba:"), m_person);
    auto *detailRow = new QHBoxLayout;
    m_color = new QToolButton(this);
    m_color->setObjectName(QStringLiteral("TerritoryColor"));
    m_color->setText(QStringLiteral("Kolor…"));
    m_color->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_color, &QToolButton::clicked, this, &TerritoryPanel::chooseColor);
    detailRow->addWidget(m_color);
    auto *priorityLabel = new QLabel(QStringLiteral("&Priorytet:"), this);
    detailRow->addWidget(priorityLabel);
    m_priority = new QDoubleSpinBox(this);
    m_priority->setObjectName(QStringLiteral("TerritoryPriority"));
    // A wide range with one decimal. The tooltip's rule is that the highest priority wins and, on
    // a tie, the row higher on the list.
    m_priority->setRange(-1000000, 1000000);
    m_priority->setDecimals(1);
    m_priority->setToolTip(QStringLiteral("Kontrahent leżący w kilku obszarach należy do obszaru "
                                          "o najwyższym priorytecie, a przy równych – do "
                                          "wyższego na liście"));
    priorityLabel->setBuddy(m_priority);
    connect(m_priority, &QDoubleSpinBox::editingFinished, this, &TerritoryPanel::applyDetails);
    detailRow->addWidget(m_priority);
    detailRow->addStretch(1);
    m_up = new QPushButton(QStringLiteral("W górę"), this);
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    detailRow->addWidget(m_up);
    m_down = new QPushButton(QStringLiteral("W dół"), this);
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    detailRow->addWidget(m_down);
    m_remove = new QPushButton(QStringLiteral("Usuń"), this);
    m_remove->setObjectName(QStringLiteral("TerritoryRemove"));
    connect(m_remove, &QPushButton::clicked, this, &TerritoryPanel::removeSelected);
    detailRow->addWidget(m_remove);
    form->addRow(detailRow);
    layout->addLayout(form);

    auto *bottom = new QHBoxLayout;
    m_addToRoute = new QPushButton(QStringLiteral("Dodaj do &trasy"), this);
    m_addToRoute->setObjectName(QStringLiteral("TerritoryAddToRoute"));
    m_addToRoute->setToolTip(QStringLiteral("Kontrahenci zaznaczonego obszaru (rodzajów "
                                            "pokazanych na mapie) do planu wizyt w panelu "
                                            "„Trasa”; ci, którzy już w nim są, nie są dodawani "
                                            "drugi raz"));
    // Uses the selected row; addToRoute refuses no selection and the outside row, though the
    // button is disabled for those anyway.
    connect(m_addToRoute, &QPushButton::clicked, this, [this] { addToRoute(selectedRow()); });
    bottom->addWidget(m_addToRoute);
    bottom->addStretch(1);
    auto *exportList = new QPushButton(QStringLiteral("Eksport listy…"), this);
    exportList->setObjectName(QStringLiteral("TerritoryExport"));
    exportList->setToolTip(QStringLiteral("Kontrahenci zaznaczonego obszaru (albo wszystkich "
                                          "obszarów): CSV, GeoJSON, KML albo mapa HTML"));
    connect(exportList, &QPushButton::clicked, this, &TerritoryPanel::exportClicked);
    bottom->addWidget(exportList);
    layout->addLayout(bottom);

    // Owned by the panel; one count runs at a time and its end goes to countDone.
    m_watcher = new QFutureWatcher<areas::Assignment>(this);
    connect(m_watcher, &QFutureWatcher<areas::Assignment>::finished, this,
            &TerritoryPanel::countDone);

    // Returns 0 to overwrite the file, 1 to read it again, and 2 for "Później" or any other way
    // the box is closed.
    askConflict = [this](const QString &text) {
        QMessageBox box(QMessageBox::Question, ui::applicationTitle(), text, QMessageBox::NoButton,
                        window());
        QPushButton *overwrite =
            box.addButton(QStringLiteral("Zastąp plik"), QMessageBox::DestructiveRole);
        QPushButton *reread =
            box.addButton(QStringLiteral("Wczytaj ponownie"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Później"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == overwrite)
            return 0;
        return box.clickedButton() == reread ? 1 : 2;
    };
    askSavePath = [this](const QString &title, const QString &name, const QString &filter) {
        return QFileDialog::getSaveFileName(window(), title, name, filter);
    };
    askOpenPath = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(window(), title, QString(), filter);
    };
    // Returns false when the dialog is cancelled and leaves *chosen untouched; the list is not
    // editable, so only a listed name can come back.
    askNameProperty = [this](const QStringList &names, QString *chosen) {
        bool ok = false;
        const QString name = QInputDialog::getItem(
            window(), QStringLiteral("Import obszarów"),
            QStringLiteral("Właściwość, która nazywa obszary:"), names, 0, false, &ok);
        if (ok)
            *chosen = name;
        return ok;
    };
    // Defaults to No, so pressing Enter without a choice does not remove anything.
    ask = [this](const QString &question) {
        return QMessageBox::question(window(), ui::applicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    setWindowTitle(QStringLiteral("Obszary"));
    reload();
}

TerritoryPanel::~TerritoryPanel()
{
    // A count under way finishes on its own copies; nothing waits for it here
    // but its end.
    m_watcher->disconnect(this);
    m_watcher->waitForFinished();
}

bool TerritoryPanel::counting() const
{
    return m_counting;
}

// Area rows are 0..n-1, so the extra row's index is the number of areas: with 4 areas the outside
// row is 4 and the table has 5 rows.
int TerritoryPanel::outsideRow() const
{
    return int(m_book.territories().size());
}

// Moves the four bridge connections from the previous page to this one. It also draws the areas on
// the new page and turns its edit mode on again if the draw button is still checked.
void TerritoryPanel::setMapPage(webmap::WebMapPage *page)
{
    if (m_page)
        disconnect(m_page->bridge(), nullptr, this, nullptr);
    m_page = page;
    if (!page)
        return;
    webmap::PageBridge *bridge = page->bridge();
    connect(bridge, &webmap::PageBridge::territoryDrawnOnMap, this, &TerritoryPanel::drawnOnMap);
    connect(bridge, &webmap::PageBridge::territoryEditedOnMap, this, &TerritoryPanel::editedOnMap);
    connect(bridge, &webmap::PageBridge::territoryRemovedOnMap, this,
            &TerritoryPanel::removedOnMap);
    connect(bridge, &webmap::PageBridge::territoryClickedOnMap, this,
            &TerritoryPanel::clickedOnMap);
    showOnMap();
    if (m_draw->isChecked())
        setDrawing(true);
}

// Only partners with a marker on the map take part. An unchanged list returns at once, so no count
// starts. m_filteredId is kept, so countDone reapplies the same row's filter once the new count is
// in.
void TerritoryPanel::setPartners(const QList<webmap::MapPartner> &partners)
{
    QList<webmap::MapPartner> placed;
    for (const webmap::MapPartner &p : partners)
        if (p.markerIndex >= 0)
            placed.append(p);
    if (samePartners(placed, m_partners))
        return;
    m_partners = placed;
    // New pins: the filter of the old ones means nothing on them.
    m_filteredPartners.reset();
    if (!m_filteredId.isEmpty())
        ui::guard([&] {
            if (m_page)
                webmap::TerritoryMap(m_page).clearMarkerFilter();
        });
    recount();
}

// Only the totals and the greying depend on the shown kinds; the counts are per kind, so nothing
// is recounted.
void TerritoryPanel::setKindsShown(const std::array<bool, webmap::partnerKindCount> &shown)
{
    m_kinds = shown;
    fillTable();
}

// If loading fails, the message is shown and the table and title are refreshed, but no count
// starts; on success changed(true) redraws and recounts.
bool TerritoryPanel::reload()
{
    QString error;
    if (!m_book.load(&error)) {
        ui::ShowMessage(error);
        updateTitle();
        fillTable();
        return false;
    }
    changed(true);
    return true;
}

void TerritoryPanel::updateTitle()
{
    m_status->setText(
        QStringLiteral("Plik: %1%2")
            .arg(QDir::toNativeSeparators(m_book.path()),
                 m_book.modified() ? QStringLiteral(" (zmiany niezapisane)") : QString()));
}

// After every change of the areas: saved, shown, counted again.
void TerritoryPanel::changed(bool redraw)
{
    // Saving comes before updateTitle, so the status line still says "(zmiany niezapisane)" after
    // a failed save or a "Później".
    if (m_book.modified())
        save();
    updateTitle();
    if (redraw)
        showOnMap();
    recount();
}

// Save outcomes split three ways; only a conflict reaches the dialog. After a re-read the caller,
// changed(), goes on to recount, so the counts follow the areas read from the file.
void TerritoryPanel::save()
{
    QString error;
    switch (m_book.save(&error)) {
    case areas::TerritoryFile::SaveResult::Saved:
        return;
    case areas::TerritoryFile::SaveResult::Failed:
        ui::ShowMessage(error);
        return;
    case areas::TerritoryFile::SaveResult::Conflict:
        break;
    }
    const int choice = askConflict(
        QStringLiteral("Plik obszarów %1 zmienił ktoś inny, odkąd go wczytano.\n\n"
                       "„Zastąp plik”: zostaną zapisane obszary z tego okna, a zmiany tamtej "
                       "osoby przepadną.\n„Wczytaj ponownie”: zostaną wczytane obszary z pliku, a "
                       "zmiany z tego okna przepadną.\n„Później”: zmiany zostają w tym oknie, "
                       "niezapisane.")
            .arg(QDir::toNativeSeparators(m_book.path())));
    if (choice == 0) {
        // The second argument forces the write over the other person's file.
        if (m_book.save(&error, true) == areas::TerritoryFile::SaveResult::Failed)
            ui::ShowMessage(error);
    } else if (choice == 1) {
        if (!m_book.load(&error))
            ui::ShowMessage(error);
        showOnMap();
    }
}

// Draws every area, then brings the filtered one into view; the outside row and no filter leave
// the view as it is.
void TerritoryPanel::showOnMap()
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::TerritoryMap areasOnMap(m_page);
        areasOnMap.show(m_book.territories());
        if (!m_filteredId.isEmpty() && m_filteredId != outsideId)
            areasOnMap.focus(m_filteredId);
    });
}

// Snapshots the areas and partners so the result lines up with them: areaOf[i] belongs to
// m_countedPartners[i] even if m_partners changes meanwhile. The worker gets its own copies
// through by-value captures. A call during a count only marks m_countAgain.
void TerritoryPanel::recount()
{
    if (m_counting) {
        // Counted again when this one ends: its areas or partners are old.
        m_countAgain = true;
        fillTable();
        return;
    }
    m_counting = true;
    m_countAgain = false;
    m_countedAreas = m_book.territories();
    m_countedPartners = m_partners;
    std::vector<areas::PlacedPoint> points;
    points.reserve(std::size_t(m_partners.size()));
    for (const webmap::MapPartner &p : std::as_const(m_partners))
        points.push_back({p.lat, p.lng, p.kind});
    const QList<areas::Territory> territories = m_countedAreas;
    // territories is copied and points moved into the lambda, so the worker shares no data with
    // the panel.
    m_watcher->setFuture(QtConcurrent::run([territories, points = std::move(points)] {
        return areas::TerritoryIndex(territories).assign(points);
    }));
    fillTable();
}

void TerritoryPanel::countDone()
{
    // The count is stored even when stale, but while m_countAgain is set the next count starts at
    // once; the table keeps "…", and counted() is emitted only after the last one.
    m_assignment = m_watcher->result();
    m_counting = false;
    if (m_countAgain) {
        recount();
        return;
    }
    fillTable();
    // The filter follows the new count.
    if (!m_filteredId.isEmpty()) {
        // The filtered row is found again by id, since areas may have moved while counting; an
        // area removed meanwhile gives -1 and no filter.
        const int row = m_filteredId == outsideId ? outsideRow() : m_book.indexOf(m_filteredId);
        if (row >= 0)
            showRow(row);
    }
    emit counted();
}

// Rebuilds every row and keeps the selection by id, so a moved area stays selected at its new row.
void TerritoryPanel::fillTable()
{
    const QString keep = selectedId();
    // Stops rowSelected from reacting to the selectRow below.
    m_filling = true;
    const QList<areas::Territory> &list = m_book.territories();
    // Counts are shown only when no count runs and the counted snapshot and the counts list have
    // as many areas as the book; otherwise each count cell shows "…".
    const bool current = !counting() && m_countedAreas.size() == list.size() &&
                         m_assignment.counts.size() == std::size_t(list.size());
    m_table->setRowCount(int(list.size()) + 1);
    // The total adds only the kinds shown on the map: counts 5, 2 and 1 with the third kind hidden
    // give 7.
    auto counts = [&](int row, const areas::KindCounts &c) {
        int total = 0;
        for (int k = 0; k < areas::kindCount; ++k) {
            m_table->setItem(
                row, CustomersColumn + k,
                countItem(current ? QLocale().toString(c[std::size_t(k)]) : QStringLiteral("…")));
            if (m_kinds[std::size_t(k)])
                total += c[std::size_t(k)];
        }
        m_table->setItem(row, TotalColumn,
                         countItem(current ? QLocale().toString(total) : QStringLiteral("…")));
    };
    for (int i = 0; i < list.size(); ++i) {
        QTableWidgetItem *name = textItem(list[i].name);
        name->setIcon(colorIcon(list[i].color));
        name->setData(Qt::UserRole, list[i].id);
        m_table->setItem(i, NameColumn, name);
        m_table->setItem(i, PersonColumn, textItem(list[i].person));
        // Zeros stand in when not current; their text is "…" anyway.
        counts(i, current ? m_assignment.counts[std::size_t(i)] : areas::KindCounts{});
    }
    const int outside = outsideRow();
    QTableWidgetItem *name = textItem(QStringLiteral("Poza obszarami"));
    name->setData(Qt::UserRole, outsideId);
    QFont italic = name->font();
    italic.setItalic(true);
    name->setFont(italic);
    m_table->setItem(outside, NameColumn, name);
    m_table->setItem(outside, PersonColumn, textItem(QString()));
    counts(outside, m_assignment.outside);
    // The hidden kinds' columns are greyed: the map does not show them.
    for (int k = 0; k < areas::kindCount; ++k)
        for (int r = 0; r <= outside; ++r)
            if (QTableWidgetItem *item = m_table->item(r, CustomersColumn + k))
                item->setForeground(m_kinds[std::size_t(k)] ? palette().text()
                                                            : palette().placeholderText());
    // Reselects by id; fillTable's own selectRow does not reach rowSelected because m_filling is
    // still set.
    for (int r = 0; r <= outside; ++r)
        if (m_table->item(r, NameColumn)->data(Qt::UserRole).toString() == keep)
            m_table->selectRow(r);
    m_filling = false;
    // The form and the area buttons work only on an area row, not on the outside row or with
    // nothing selected. m_colorValue is loaded here for chooseColor and applyDetails.
    const bool area = selectedRow() >= 0 && selectedRow() < outside;
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_person, m_color, m_priority,
                                                       m_remove, m_up, m_down, m_addToRoute})
        w->setEnabled(area);
    if (area) {
        const areas::Territory &t = list[selectedRow()];
        m_name->setText(t.name);
        m_person->setText(t.person);
        m_colorValue = t.color;
        m_color->setIcon(colorIcon(t.color));
        m_priority->setValue(t.priority);
    }
}

// With single row selection, the first selected item gives the row; -1 when nothing is selected.
int TerritoryPanel::selectedRow() const
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

// Reads the id from the name cell's user data: an area id, outsideId, or empty when nothing is
// selected.
QString TerritoryPanel::selectedId() const
{
    const int row = selectedRow();
    const QTableWidgetItem *item = row >= 0 ? m_table->item(row, NameColumn) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// fillTable loads the chosen area into the form and enables it; showRow then filters the map.
void TerritoryPanel::rowSelected()
{
    if (m_filling)
        return;
    fillTable();
    const int row = selectedRow();
    if (row >= 0)
        showRow(row);
}

// Records the filter even with no page, so countDone and showOnMap can apply it later. Markers are
// filtered only when the count fits the current areas; otherwise the area is just focused, and
// countDone calls this again. areaOf -1 marks partners outside every area.
void TerritoryPanel::showRow(int row)
{
    ui::guard([&] {
        if (row < 0 || row > outsideRow())
            return;
        const bool outside = row == outsideRow();
        m_filteredId = outside ? outsideId : m_book.territories()[row].id;
        if (!m_page)
            return;
        webmap::TerritoryMap areasOnMap(m_page);
        areasOnMap.focus(outside ? QString() : m_filteredId);
        // Filtered only by a count of these very areas and partners.
        if (counting() || m_countedAreas.size() != m_book.territories().size())
            return;
        QList<int> markers;
        QSet<QString> ids;
        for (qsizetype i = 0; i < m_countedPartners.size(); ++i)
            if (m_assignment.areaOf[std::size_t(i)] == (outside ? -1 : row)) {
                markers.append(m_countedPartners[i].markerIndex);
                ids.insert(m_countedPartners[i].id);
            }
        areasOnMap.filterMarkers(markers);
        m_filteredPartners = std::move(ids);
    });
}

// Clears the row, the filter and the focus; the page calls go through ui::guard like the others.
void TerritoryPanel::showAll()
{
    m_filteredId.clear();
    m_filteredPartners.reset();
    m_table->clearSelection();
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::TerritoryMap areasOnMap(m_page);
        areasOnMap.clearMarkerFilter();
        areasOnMap.focus(QString());
    });
}

// Returns for no selection and for the outside row. Comparing trimmed text avoids saving and
// recounting when nothing changed. When setDetails refuses, as the message says an area must have
// a name, fillTable puts the stored values back in the fields.
void TerritoryPanel::applyDetails()
{
    const QString id = selectedId();
    if (id.isEmpty() || id == outsideId)
        return;
    const areas::Territory &t = m_book.territories()[m_book.indexOf(id)];
    if (t.name == m_name->text().trimmed() && t.person == m_person->text().trimmed() &&
        t.color == m_colorValue && t.priority == m_priority->value())
        return;
    if (!m_book.setDetails(id, m_name->text(), m_person->text(), m_colorValue,
                           m_priority->value())) {
        ui::ShowMessage(QStringLiteral("Obszar musi mieć nazwę."));
        fillTable();
        return;
    }
    changed(true);
}

// A cancelled dialog gives an invalid color and changes nothing; otherwise the color's name is
// stored and applied at once.
void TerritoryPanel::chooseColor()
{
    const QColor color =
        QColorDialog::getColor(QColor(m_colorValue), window(), QStringLiteral("Kolor obszaru"));
    if (!color.isValid())
        return;
    m_colorValue = color.name();
    applyDetails();
}

// Returns when indexOf finds no area for the selection or the user says No. Removal then shares
// removedOnMap's path, and its changed(true) redraws the page.
void TerritoryPanel::removeSelected()
{
    const QString id = selectedId();
    const int i = m_book.indexOf(id);
    if (i < 0 || !ask(QStringLiteral("Usunąć obszar „%1”?").arg(m_book.territories()[i].name)))
        return;
    removedOnMap(id);
}

// -1 moves up, 1 down. Order decides ties between equal priorities, hence the recount through
// changed.
void TerritoryPanel::moveSelected(int step)
{
    if (m_book.move(selectedId(), step))
        changed(true);
}

// A direct call, as from setMapPage, checks the button, which re-enters here through toggled; the
// equality check stops the loop. A call with the button already in that state only sets the page's
// edit mode.
void TerritoryPanel::setDrawing(bool on)
{
    if (m_draw->isChecked() != on)
        m_draw->setChecked(on); // comes back here through toggled
    ui::guard([&] {
        if (m_page)
            webmap::TerritoryMap(m_page).setEditing(on);
    });
}

// The book gives the new area its id. changed(true) redraws it, then selecting its row fills the
// form so a name can be typed at once.
void TerritoryPanel::drawnOnMap(const areas::Shape &shape)
{
    const QString id = m_book.add(shape);
    changed(true);
    // The new area is chosen, for its name and person.
    const int row = m_book.indexOf(id);
    if (row >= 0) {
        m_table->selectRow(row);
        m_name->setFocus();
        m_name->selectAll();
    }
}

void TerritoryPanel::editedOnMap(const QString &id, const areas::Shape &shape)
{
    // The page shows the change already.
    if (m_book.setShape(id, shape))
        changed(false);
}

// An unknown id changes nothing. If the removed area filtered the map, the filter and selection
// are cleared before the redraw.
void TerritoryPanel::removedOnMap(const QString &id)
{
    if (!m_book.remove(id))
        return;
    if (m_filteredId == id)
        showAll();
    changed(true);
}

// Selecting the row goes on through rowSelected to the form and the marker filter.
void TerritoryPanel::clickedOnMap(const QString &id)
{
    const int row = m_book.indexOf(id);
    if (row >= 0)
        m_table->selectRow(row);
}

// Exports from the counted snapshot only, so rows and areas line up. only is the area row, -2 for
// the outside row, and -1 for all: with 3 areas, row 3 gives -2 and row -1 gives -1.
bool TerritoryPanel::exportList(const QString &path, int row)
{
    bool written = false;
    ui::guard([&] {
        if (counting() || m_countedAreas.size() != m_book.territories().size()) {
            ui::ShowMessage(QStringLiteral("Liczenie kontrahentów w obszarach jeszcze trwa; "
                                           "spróbuj za chwilę."));
            return;
        }
        const tools::ExportFormat format = tools::exportFormatOf(path);
        const int only = row >= 0 && row < outsideRow() ? row : row == outsideRow() ? -2 : -1;
        QString error;
        if (format == tools::ExportFormat::Csv) {
            // The addresses are read from the database: the map does not keep them.
            QHash<QString, QString> addresses;
            {
                // The busy cursor lasts only while the database is read.
                db::BusyCursor busy;
                for (const tools::ListedPartner &p : tools::readPlacedPartners(m_session))
                    addresses.insert(p.code, p.address);
            }
            QList<tools::ListedPartner> partners;
            for (const webmap::MapPartner &p : std::as_const(m_countedPartners))
                partners.append({p.code, p.name, addresses.value(p.code), p.kind, p.lat, p.lng});
            QList<QStringList> rows = tools::territoryRows(m_countedAreas, partners, m_assignment,
                                                           only == -2 ? -1 : only, m_kinds);
            if (only == -2) // outside every area: the rows with no area
                rows.erase(std::remove_if(rows.begin() + 1, rows.end(),
                                          [](const QStringList &r) { return !r[0].isEmpty(); }),
                           rows.end());
            written = tools::writeTerritoryCsv(path, rows, &error);
        } else {
            QList<tools::ExportPin> pins;
            for (qsizetype i = 0; i < m_countedPartners.size(); ++i) {
                const webmap::MapPartner &p = m_countedPartners[i];
                const int area = m_assignment.areaOf[std::size_t(i)];
                // Skips kinds hidden on the map, partners of other areas when one area is chosen,
                // and, for the outside row, partners that have an area.
                if (!m_kinds[std::size_t(p.kind)] || (only >= 0 && area != only) ||
                    (only == -2 && area >= 0))
                    continue;
                const QString areaName = area >= 0 ? m_countedAreas[area].name : QString();
                // Code, name and area name are HTML-escaped before going into the popup markup; a
                // partner with no area shows "—".
                pins.append({p.code, p.name, p.kind, p.lat, p.lng,
                             QStringLiteral("<b>%1</b><br>%2<br>Obszar: %3")
                                 .arg(p.code.toHtmlEscaped(), p.name.toHtmlEscaped(),
                                      areaName.isEmpty() ? QStringLiteral("—")
                                                         : areaName.toHtmlEscaped())});
            }
            // The page's tile address is used when there is a page; otherwise an empty one is
            // passed.
            written = tools::exportPins(path, pins, m_page ? m_page->settings().tileUrl : QString(),
                                        &error);
        }
        if (!written)
            ui::ShowMessage(error);
    });
    return written;
}

bool TerritoryPanel::addToRoute(int row)
{
    // Only area rows can go to the route; the outside row and no selection return false.
    if (row < 0 || row >= outsideRow())
        return false;
    // Only a count of these very areas says whose partners they are.
    if (counting() || m_countedAreas.size() != m_book.territories().size() ||
        m_assignment.areaOf.size() != std::size_t(m_countedPartners.size())) {
        ui::ShowMessage(QStringLiteral("Liczenie kontrahentów w obszarach jeszcze trwa; "
                                       "spróbuj za chwilę."));
        return false;
    }
    // The build stops here if the number of partner kinds is not three, the number the request is
    // built for.
    static_assert(webmap::partnerKindCount == 3, "the route's request has three kinds");
    route::AreaRequest request;
    request.areaName = m_book.territories()[row].name;
    request.area = row;
    // The shown kinds travel with the request; the partners below are not filtered by kind here.
    request.kindsShown = m_kinds;
    for (qsizetype i = 0; i < m_countedPartners.size(); ++i) {
        // Only this area's partners travel with the request.
        if (m_assignment.areaOf[std::size_t(i)] != row)
            continue;
        const webmap::MapPartner &p = m_countedPartners[i];
        route::AreaPartner a;
        a.stop.id = p.id;
        a.stop.code = p.code;
        a.stop.name = p.name;
        a.stop.address = p.address;
        a.stop.lat = p.lat;
        a.stop.lon = p.lng;
        a.area = m_assignment.areaOf[std::size_t(i)];
        a.kind = p.kind;
        request.partners.append(a);
    }
    // Returns true once the request is emitted; what the receiver takes in is its own affair.
    emit addToRouteRequested(request);
    return true;
}

// Selects the row under the cursor first, so "Eksport listy…" exports that row; a click below the
// rows opens no menu.
void TerritoryPanel::showTableMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid())
        return;
    const int row = index.row();
    m_table->selectRow(row);
    QMenu menu(this);
    QAction *add =
        menu.addAction(QStringLiteral("Dodaj do trasy"), this, [this, row] { addToRoute(row); });
    add->setEnabled(row < outsideRow());
    menu.addAction(QStringLiteral("Eksport listy…"), this, &TerritoryPanel::exportClicked);
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}

// The suggested file name follows the selection: the area's name, "poza_obszarami", or "obszary"
// for all. The chosen extension decides the format in exportList.
void TerritoryPanel::exportClicked()
{
    const int row = selectedRow();
    const QString name = row >= 0 && row < outsideRow() ? m_book.territories()[row].name
                         : row == outsideRow()          ? QStringLiteral("poza_obszarami")
                                                        : QStringLiteral("obszary");
    const QString path = askSavePath(
        QStringLiteral("Eksport kontrahentów obszaru"), name + QStringLiteral(".csv"),
        QStringLiteral("CSV (*.csv);;GeoJSON (*.geojson);;KML (*.kml);;Mapa HTML (*.html)"));
    if (!path.isEmpty())
        exportList(path, row);
}

// Writes every area as GeoJSON through an atomic write; a failure shows its message and returns
// false.
bool TerritoryPanel::exportAreas(const QString &path)
{
    QString error;
    if (tools::writeFileAtomically(path, areas::territoriesJson(m_book.territories()), &error))
        return true;
    ui::ShowMessage(error);
    return false;
}

void TerritoryPanel::exportAreasClicked()
{
    const QString path =
        askSavePath(QStringLiteral("Zapisz obszary"), QStringLiteral("obszary.geojson"),
                    QStringLiteral("GeoJSON (*.geojson *.json)"));
    if (!path.isEmpty())
        exportAreas(path);
}

// Adds the imported areas after the existing ones; the current number of areas is passed to the
// importer. A report appears only when some objects were skipped as not polygons.
bool TerritoryPanel::importAreas(const QString &path, const QString &nameProperty)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::ShowMessage(QStringLiteral("Nie można odczytać pliku %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    const QByteArray json = file.readAll();
    areas::ImportResult result;
    QString error;
    if (!areas::importTerritories(json, QDir::toNativeSeparators(path), nameProperty,
                                  int(m_book.territories().size()), &result, &error)) {
        ui::ShowMessage(error);
        return false;
    }
    m_book.append(result.territories);
    changed(true);
    if (result.skipped > 0)
        ui::ShowMessage(QStringLiteral("Zaimportowano obszarów: %1. Pominięto obiektów, które "
                                       "nie są wielokątami: %2.")
                            .arg(result.territories.size())
                            .arg(result.skipped));
    return true;
}

// Reads the file once to list the name properties; the dialog appears only when there are any.
// Cancelling stops the import, and with no names an empty property is passed. importAreas then
// reads the file again.
void TerritoryPanel::importClicked()
{
    const QString path = askOpenPath(QStringLiteral("Import obszarów"),
                                     QStringLiteral("GeoJSON (*.geojson *.json)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::ShowMessage(QStringLiteral("Nie można odczytać pliku %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const QStringList names = areas::importPropertyNames(file.readAll());
    QString chosen;
    if (!names.isEmpty() && !askNameProperty(names, &chosen))
        return;
    importAreas(path, chosen);
}
