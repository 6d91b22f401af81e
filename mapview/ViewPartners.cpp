/*
 * Keeps the run's placed partners in one list with two index arrays over it. m_sorted orders the
 * whole list by the sort column and is rebuilt only when the partners, the sort or the sorted
 * column's texts change. m_inView is refilled after each view, filter, value column or partner
 * change by walking m_sorted and keeping the partners inside the bounds that pass the filter. The
 * table shows m_inView and hands rows out in pieces of pieceRows through canFetchMore and
 * fetchMore. rowsForExport writes all of m_inView, however many rows were handed out.
 */
#include "mapview/ViewPartners.h"

#include <QCollator>
#include <algorithm>

namespace mapview
{

bool ViewBounds::contains(double lat, double lng) const
{
    // Latitude is a plain range. Longitude is one too unless west > east, where the view crosses
    // the date line and a point lies in it when it is at or east of west or at or west of east.
    // For example, west 170 and east -170 take 175 and -175 but not 0.
    if (lat < south || lat > north)
        return false;
    return west <= east ? lng >= west && lng <= east : lng >= west || lng <= east;
}

QString kindName(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("Konkurencja");
    case 2:
        return QStringLiteral("Odbiorca i konkurencja");
    default:
        return QStringLiteral("Odbiorca");
    }
}

ViewPartnersModel::ViewPartnersModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The value column starts as the partner's kind until setValueColumn replaces it.
    m_valueOf = [](const webmap::MapPartner &p) { return kindName(p.kind); };
}

void ViewPartnersModel::setPartners(const QList<webmap::MapPartner> &partners)
{
    m_partners.clear();
    // Partners with a negative marker index have no pin and are dropped here, before sorting.
    for (const webmap::MapPartner &p : partners)
        if (p.markerIndex >= 0)
            m_partners.append(p);
    // resort must run before rebuild, because m_sorted holds indexes into m_partners and is stale
    // once that list is refilled.
    resort();
    rebuild();
}

void ViewPartnersModel::setValueColumn(
    const QString &title, const std::function<QString(const webmap::MapPartner &)> &valueOf)
{
    m_valueTitle = title;
    m_valueOf = valueOf;
    // Only sorting by the value column depends on its texts, so other sort columns keep their
    // order.
    emit headerDataChanged(Qt::Horizontal, ValueColumn, ValueColumn);
    if (m_sortColumn == ValueColumn)
        resort();
    rebuild();
}

void ViewPartnersModel::setShownFilter(const std::function<bool(const webmap::MapPartner &)> &shown)
{
    m_shown = shown;
    rebuild();
}

void ViewPartnersModel::setView(const ViewBounds &view)
{
    m_view = view;
    rebuild();
}

void ViewPartnersModel::refresh()
{
    rebuild();
}

QString ViewPartnersModel::text(const webmap::MapPartner &p, int column) const
{
    switch (column) {
    case CodeColumn:
        return p.code;
    case NameColumn:
        return p.name;
    case CityColumn:
        return p.city;
    case ValueColumn:
        // Without a value function the column is empty.
        return m_valueOf ? m_valueOf(p) : QString();
    default:
        return QString();
    }
}

void ViewPartnersModel::resort()
{
    // Sorting keys are made once per partner, not once per comparison.
    QCollator collator(QLocale(QLocale::Polish, QLocale::Poland));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const int n = m_partners.size();
    QVector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const webmap::MapPartner &p : m_partners)
        keys.append(collator.sortKey(text(p, m_sortColumn)));
    m_sorted.resize(n);
    for (int i = 0; i < n; ++i)
        m_sorted[i] = i;
    // stable_sort keeps equal texts in list order. Descending flips the comparison instead of
    // reversing the result, so ties keep that same order in both directions.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
        const int c = keys.at(a).compare(keys.at(b));
        return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

void ViewPartnersModel::rebuild()
{
    // This is a full reset, so the handed-out rows start again from the first piece.
    beginResetModel();
    m_inView.clear();
    for (int i : std::as_const(m_sorted)) {
        const webmap::MapPartner &p = m_partners.at(i);
        if (m_view.contains(p.lat, p.lng) && (!m_shown || m_shown(p)))
            m_inView.append(i);
    }
    // Only the first piece is handed out. For example, 1200 partners in view give 500 rows now,
    // then 500 and 200 through fetchMore.
    m_handedOut = std::min<int>(pieceRows, m_inView.size());
    endResetModel();
    // The signal carries the count of every partner in the view, not the rows handed out.
    emit totalChanged(m_inView.size());
}

const webmap::MapPartner &ViewPartnersModel::partnerAt(int row) const
{
    // row is a table row, mapped through m_inView to the partner's place in m_partners, and it
    // must be below total().
    return m_partners.at(m_inView.at(row));
}

int ViewPartnersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_handedOut;
}

int ViewPartnersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ViewPartnersModel::data(const QModelIndex &index, int role) const
{
    // Rows not yet handed out give no data.
    if (!index.isValid() || index.row() >= m_handedOut)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(partnerAt(index.row()), index.column());
    return {};
}

QVariant ViewPartnersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case CodeColumn:
        return QStringLiteral("Kod");
    case NameColumn:
        return QStringLiteral("Nazwa");
    case CityColumn:
        return QStringLiteral("Miasto");
    case ValueColumn:
        return m_valueTitle;
    default:
        return {};
    }
}

bool ViewPartnersModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_handedOut < m_inView.size();
}

void ViewPartnersModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    // more is the smaller of pieceRows and what remains, and exactly those rows are announced
    // after the handed-out ones.
    const int more = std::min<int>(pieceRows, m_inView.size() - m_handedOut);
    if (more <= 0)
        return;
    beginInsertRows({}, m_handedOut, m_handedOut + more - 1);
    m_handedOut += more;
    endInsertRows();
}

void ViewPartnersModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // The same column and order again leave everything as it is, so no reset drops the rows
    // already handed out.
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
    rebuild();
}

QList<QStringList> ViewPartnersModel::rowsForExport() const
{
    QList<QStringList> rows;
    QStringList header;
    for (int c = 0; c < ColumnCount; ++c)
        header.append(headerData(c, Qt::Horizontal).toString());
    // The coordinates follow the table's columns, with six decimals.
    header << QStringLiteral("Szerokość") << QStringLiteral("Długość");
    rows.append(header);
    // This walks all of m_inView, not only the handed-out rows.
    for (int i : m_inView) {
        const webmap::MapPartner &p = m_partners.at(i);
        QStringList row;
        for (int c = 0; c < ColumnCount; ++c)
            row.append(text(p, c));
        row << QString::number(p.lat, 'f', 6) << QString::number(p.lng, 'f', 6);
        rows.append(row);
    }
    return rows;
}

} // namespace mapview
