#include "windows/NearbyDialog.h"

#include "tools/ExportFile.h"
#include "ui/Messages.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

NearbyDialog::NearbyDialog(const QList<webmap::NearbyPartner> &list, double km, QWidget *parent)
    : QDialog(parent), m_list(list)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(
        QStringLiteral("Kontrahenci w promieniu %1 km: %2").arg(km, 0, 'f', 1).arg(list.size()));
    auto *layout = new QVBoxLayout(this);
    auto *table = new QTableWidget(int(list.size()), 3, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Kod"), QStringLiteral("Nazwa"), QStringLiteral("Odległość [km]")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (int i = 0; i < list.size(); ++i) {
        // Items hold plain text: partner data never becomes markup here.
        table->setItem(i, 0, new QTableWidgetItem(list[i].partner.code));
        table->setItem(i, 1, new QTableWidgetItem(list[i].partner.name));
        auto *d = new QTableWidgetItem(QLocale().toString(list[i].km, 'f', 2));
        d->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 2, d);
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_list.size())
            emit partnerChosen(m_list[row].partner.markerIndex);
    });
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *saveButton =
        buttons->addButton(QStringLiteral("Zapisz CSV…"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(saveButton, &QPushButton::clicked, this, &NearbyDialog::save);
    layout->addWidget(buttons);
    resize(560, 420);
}

void NearbyDialog::save()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Zapisz listę kontrahentów"), QStringLiteral("w_promieniu.csv"),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!tools::writeFileAtomically(path, csv(m_list), &error))
        ui::ShowMessage(error);
}

QByteArray NearbyDialog::csv(const QList<webmap::NearbyPartner> &list)
{
    QList<QStringList> rows{{QStringLiteral("Kod"), QStringLiteral("Nazwa"),
                             QStringLiteral("Odległość [km]"), QStringLiteral("Szerokość"),
                             QStringLiteral("Długość")}};
    for (const webmap::NearbyPartner &n : list)
        rows.append({n.partner.code, n.partner.name, QString::number(n.km, 'f', 2),
                     QString::number(n.partner.lat, 'f', 6),
                     QString::number(n.partner.lng, 'f', 6)});
    return tools::csvDocument(rows);
}
