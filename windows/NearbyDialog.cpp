/*
 * Shows the partners found within a distance as a read-only table and lets the user save them as
 * CSV or hand some or all of them to the visit route. The constructor copies the list into m_list
 * and fills one table row per entry in the same order, so a row number is also an index into
 * m_list; the double-click and "add selected" handlers rely on this. save() asks for a path and
 * writes what csv() builds.
 */
#include "windows/NearbyDialog.h"

#include "text/Csv.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"
#include "ui/Messages.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

NearbyDialog::NearbyDialog(const QList<webmap::NearbyPartner> &list, double km, QWidget *parent)
    : QDialog(parent), m_list(list)
{
    // The dialog deletes itself once closed, so whoever opens it need not keep or free it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The distance shows with one decimal, e.g. 2.5 km and 7 partners give "Kontrahenci w
    // promieniu 2.5 km: 7".
    setWindowTitle(
        QStringLiteral("Kontrahenci w promieniu %1 km: %2").arg(km, 0, 'f', 1).arg(list.size()));
    auto *layout = new QVBoxLayout(this);
    auto *table = new QTableWidget(int(list.size()), 3, this);
    m_table = table;
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Odległość [km]")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int i = 0; i < list.size(); ++i) {
        // Items hold plain text: partner data never becomes markup here.
        table->setItem(i, 0, new QTableWidgetItem(list[i].partner.code));
        table->setItem(i, 1, new QTableWidgetItem(list[i].partner.name));
        // The table formats the distance by the user's locale with two decimals, while csv()
        // always writes a decimal comma.
        auto *d = new QTableWidgetItem(QLocale().toString(list[i].km, 'f', 2));
        d->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 2, d);
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The bounds check drops any row outside m_list; a valid row emits the partner's marker
        // index.
        if (row >= 0 && row < m_list.size())
            emit partnerChosen(m_list[row].partner.markerIndex);
    });
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *saveButton =
        buttons->addButton(QStringLiteral("Zapisz CSV…"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(saveButton, &QPushButton::clicked, this, &NearbyDialog::save);
    m_addSelected = buttons->addButton(QStringLiteral("Dodaj zaznaczonych do trasy"),
                                       QDialogButtonBox::ActionRole);
    m_addAll = buttons->addButton(QStringLiteral("Dodaj wszystkich do trasy"),
                                  QDialogButtonBox::ActionRole);
    // "Add selected" waits for a selection; "add all" stays off for an empty list.
    m_addSelected->setEnabled(false);
    m_addAll->setEnabled(!list.isEmpty());
    connect(table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_addSelected->setEnabled(!m_table->selectedItems().isEmpty()); });
    connect(m_addSelected, &QPushButton::clicked, this, [this] {
        QList<webmap::MapPartner> picked;
        for (int row = 0; row < m_list.size(); ++row)
            if (m_table->item(row, 0) && m_table->item(row, 0)->isSelected())
                picked.append(m_list[row].partner);
        if (!picked.isEmpty())
            emit addToRoute(picked);
    });
    connect(m_addAll, &QPushButton::clicked, this, [this] {
        QList<webmap::MapPartner> all;
        for (const webmap::NearbyPartner &n : m_list)
            all.append(n.partner);
        emit addToRoute(all);
    });
    layout->addWidget(buttons);
    // As wide as its columns (within reason): the map beside it stays seen.
    const int columns = table->horizontalHeader()->length() + 2 * table->frameWidth() +
                        table->verticalScrollBar()->sizeHint().width();
    const QMargins m = layout->contentsMargins();
    resize(qBound(360, columns + m.left() + m.right(), 640), 420);
}

void NearbyDialog::save()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Zapisz listę kontrahentów"), QStringLiteral("w_promieniu.csv"),
        QStringLiteral("CSV (*.csv)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // Failure shows the writer's error text; success shows a message built from the path and the
    // row count.
    if (!tools::writeFileAtomically(path, csv(m_list), &error))
        ui::ShowMessage(error);
    else
        ui::ShowMessage(tools::savedFileText(path, int(m_list.size())));
}

QByteArray NearbyDialog::csv(const QList<webmap::NearbyPartner> &list)
{
    // Decimal commas, as in the export of the pins.
    const auto comma = [](QString number) {
        // For example "12.34" becomes "12,34".
        return number.replace(QLatin1Char('.'), QLatin1Char(','));
    };
    QList<QStringList> rows{{QStringLiteral("Kod"), QStringLiteral("Nazwa"),
                             QStringLiteral("Odległość [km]"), QStringLiteral("Szerokość"),
                             QStringLiteral("Długość")}};
    for (const webmap::NearbyPartner &n : list)
        rows.append({n.partner.code, n.partner.name, comma(QString::number(n.km, 'f', 2)),
                     comma(QString::number(n.partner.lat, 'f', 6)),
                     comma(QString::number(n.partner.lng, 'f', 6))});
    // A header row comes first, then one row per partner with the distance at two decimals and the
    // coordinates at six.
    return csv::document(rows);
}
