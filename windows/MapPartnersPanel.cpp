/*
 * Builds a frame with a count label and an export button above a sortable, read-only table on a
 * mapview::ViewPartnersModel, and turns the table's signals into marker indexes for the map. The
 * model's totalChanged drives the header text and whether export is enabled. A click or Enter on a
 * row emits partnerActivated, selection changes emit selectionChanged with each selected row's
 * marker, and a model reset emits an empty selection. Export writes the model's rows as CSV and
 * shows the error text if the write fails.
 */
#include "windows/MapPartnersPanel.h"

#include "tools/ExportFile.h"
#include "ui/Messages.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

MapPartnersPanel::MapPartnersPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MapPartnersPanel"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *top = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("MapPartnersCount"));
    top->addWidget(m_header, 1);
    m_export = new QToolButton(this);
    m_export->setObjectName(QStringLiteral("MapPartnersExport"));
    m_export->setText(QStringLiteral("Eksport…"));
    m_export->setAutoRaise(true);
    m_export->setToolTip(QStringLiteral("Zapisz listę kontrahentów w widoku jako CSV"));
    connect(m_export, &QToolButton::clicked, this, &MapPartnersPanel::exportClicked);
    top->addWidget(m_export);
    layout->addLayout(top);

    m_model = new mapview::ViewPartnersModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("MapPartnersTable"));
    m_table->setModel(m_model);
    m_table->setSortingEnabled(true);
    // Sorting starts on the code column, ascending; the header's clicks change it from there.
    m_table->sortByColumn(mapview::ViewPartnersModel::CodeColumn, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Rows of one height: the view never measures the rows it does not show.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's height plus 6 pixels of padding, set once for every row.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The three given columns keep their widths, and the last column takes whatever width is left.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(mapview::ViewPartnersModel::CodeColumn, 75);
    m_table->setColumnWidth(mapview::ViewPartnersModel::NameColumn, 110);
    m_table->setColumnWidth(mapview::ViewPartnersModel::CityColumn, 75);
    layout->addWidget(m_table, 1);

    connect(m_model, &mapview::ViewPartnersModel::totalChanged, this, &MapPartnersPanel::showTotal);
    // Both clicked and activated lead to the same signal, so a mouse click and Enter on a row act
    // alike. Invalid indexes, such as a click below the last row, are ignored.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit partnerActivated(m_model->partnerAt(index.row()).markerIndex);
    });
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit partnerActivated(m_model->partnerAt(index.row()).markerIndex);
    });
    // The whole selection is re-read on each change, not the delta the signal carries, so the map
    // always gets the full set.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MapPartnersPanel::selectionMoved);
    // A new list (the view moved) has no selection any more.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { emit selectionChanged({}); });
    // Starting at zero gives the header a count and disables export until the model reports a
    // total.
    showTotal(0);
}

void MapPartnersPanel::showTotal(int total)
{
    // The number is formatted in the user's locale, so large totals get its digit grouping.
    m_header->setText(QStringLiteral("Kontrahenci w widoku: %1").arg(QLocale().toString(total)));
    m_export->setEnabled(total > 0);
}

void MapPartnersPanel::selectionMoved()
{
    QList<int> markers;
    // Rows are taken straight from the model by row number, with no proxy between table and model.
    // selectedRows() gives one index per fully selected row, so a row counts once however many of
    // its cells are selected.
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        markers.append(m_model->partnerAt(row.row()).markerIndex);
    emit selectionChanged(markers);
}

bool MapPartnersPanel::exportTo(const QString &path)
{
    QString error;
    // On failure the error text filled in by the writer is shown and false is returned. A
    // successful write shows nothing here.
    if (tools::writeFileAtomically(path, tools::csvDocument(m_model->rowsForExport()), &error))
        return true;
    ui::ShowMessage(error);
    return false;
}

void MapPartnersPanel::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("Eksport listy kontrahentów w widoku"),
        QStringLiteral("kontrahenci-w-widoku.csv"), QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        exportTo(path);
}
