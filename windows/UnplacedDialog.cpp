/*
 * Shows the partners a run left without a marker, one table row each with code, name, a joined
 * address and the reason. setList keeps its own copy of the list in m_list, and row i of the table
 * is always m_list[i]; the place button, the double click and selected() all find their partner
 * through that row index. Copy and save work on the whole stored list, not just the shown or
 * selected rows. saveAs asks for a file name and hands it to save, which reports success or the
 * error in a message.
 */
#include "windows/UnplacedDialog.h"

#include "tools/ExportMap.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

UnplacedDialog::UnplacedDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UnplacedDialog"));
    setWindowTitle(QStringLiteral("Kontrahenci bez znacznika"));
    resize(720, 420);
    auto *layout = new QVBoxLayout(this);
    // Starts with no rows; setList sets the row count and fills the four columns.
    m_table = new QTableWidget(0, 4, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Kod"), QStringLiteral("Nazwa"),
                                        QStringLiteral("Adres"), QStringLiteral("Powód")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *placeButton =
        buttons->addButton(QStringLiteral("Umieść…"), QDialogButtonBox::ActionRole);
    placeButton->setObjectName(QStringLiteral("UnplacedPlace"));
    placeButton->setToolTip(QStringLiteral("Kandydaci geokodera na mapie; wybierz jednego albo "
                                           "kliknij na mapie"));
    QPushButton *copyButton =
        buttons->addButton(QStringLiteral("Kopiuj"), QDialogButtonBox::ActionRole);
    QPushButton *saveButton =
        buttons->addButton(QStringLiteral("Zapisz CSV..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
    // Does nothing unless a row is both current and selected, so no partner is placed by accident.
    connect(placeButton, &QPushButton::clicked, this, [this] {
        if (const plot::Unplaced *u = selected())
            emit placeRequested(*u);
    });
    // A double click places its row directly, without selected(); the bounds check keeps the index
    // inside m_list.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_list.size())
            emit placeRequested(m_list.at(row));
    });
    connect(copyButton, &QPushButton::clicked, this, &UnplacedDialog::copy);
    connect(saveButton, &QPushButton::clicked, this, &UnplacedDialog::saveAs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void UnplacedDialog::setList(const QList<plot::Unplaced> &list)
{
    m_list = list;
    m_table->setRowCount(int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const plot::Unplaced &u = list.at(i);
        // Example: postal "00-001", city "Warszawa", street "Prosta 1" gives "00-001 Warszawa,
        // Prosta 1". If either part is empty, the other is used alone and no comma is added.
        const QString place = (u.postal + QLatin1Char(' ') + u.city).trimmed();
        const QString address = place.isEmpty() || u.street.isEmpty()
                                    ? place + u.street
                                    : place + QStringLiteral(", ") + u.street;
        const QStringList cells = {u.code, u.name, address, plot::unplacedReasonText(u)};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    // A list made anew chooses nobody: "Umieść…" waits for a choice.
    m_table->clearSelection();
    // Also clears the current row, so selected() returns null until the user picks a row.
    m_table->setCurrentCell(-1, -1);
    m_table->resizeColumnsToContents();
    // Every column in view, the reason too, as far as the screen allows.
    const int columns = m_table->horizontalHeader()->length() + 2 * m_table->frameWidth() +
                        m_table->verticalScrollBar()->sizeHint().width();
    const QMargins m = layout()->contentsMargins();
    int width = columns + m.left() + m.right();
    if (const QScreen *screen = this->screen())
        width = qMin(width, screen->availableGeometry().width() * 9 / 10);
    resize(qMax(this->width(), width), height());
}

const plot::Unplaced *UnplacedDialog::selected() const
{
    const int row = m_table->currentRow();
    // The current row can stay after its selection is toggled off, so both conditions are checked.
    if (row < 0 || row >= m_list.size() || !m_table->selectionModel()->isRowSelected(row))
        return nullptr;
    // Points into m_list, so it is only valid until the next setList.
    return &m_list.at(row);
}

void UnplacedDialog::copy()
{
    QApplication::clipboard()->setText(plot::unplacedText(m_list));
}

void UnplacedDialog::saveAs()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Zapisz listę"),
                                                      dir + QStringLiteral("/nienaniesieni.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // A cancelled file dialog gives an empty path and nothing is saved.
    if (!path.isEmpty())
        save(path);
}

bool UnplacedDialog::save(const QString &path)
{
    QString error;
    if (plot::saveUnplacedCsv(path, m_list, &error)) {
        ui::ShowMessage(tools::savedFileText(path, int(m_list.size())));
        return true;
    }
    ui::ShowMessage(error);
    return false;
}
