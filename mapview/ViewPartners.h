#pragma once

#include "map/MapTools.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVector>
#include <functional>

namespace mapview
{

// A part of the globe as the map's view shows it; west > east when it
// crosses the date line.
struct ViewBounds {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
    bool contains(double lat, double lng) const;
};

// The placed partners that lie in the map's view, of the kinds and values
// shown: code, name, city and the kind or the value coloured by. Sortable by
// every column; with a hundred thousand partners only the rows scrolled to
// are handed to the view (they come in pieces through fetchMore), and a
// move of the view walks an order sorted beforehand instead of sorting.
class ViewPartnersModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { CodeColumn, NameColumn, CityColumn, ValueColumn, ColumnCount };
    static constexpr int pieceRows = 500;

    explicit ViewPartnersModel(QObject *parent = nullptr);

    // The run's partners (those without a pin are never listed).
    void setPartners(const QList<webmap::MapPartner> &partners);
    // The title and the text of the last column (the kind, or the value the
    // map is coloured by).
    void setValueColumn(const QString &title,
                        const std::function<QString(const webmap::MapPartner &)> &valueOf);
    // Which partners are shown on the map at all (kinds and values).
    void setShownFilter(const std::function<bool(const webmap::MapPartner &)> &shown);
    void setView(const ViewBounds &view);
    // Lists the partners anew after the filter's answers changed.
    void refresh();

    // Partners in the view (all of them, not only the rows handed out yet).
    int total() const { return m_inView.size(); }
    const webmap::MapPartner &partnerAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Every row in the view as texts, a header row first (for the export).
    QList<QStringList> rowsForExport() const;

  signals:
    // The number of partners in the view changed.
    void totalChanged(int total);

  private:
    QString text(const webmap::MapPartner &p, int column) const;
    void resort();
    void rebuild();

    QList<webmap::MapPartner> m_partners; // placed ones only
    QVector<int> m_sorted;                // m_partners by the sort column
    QVector<int> m_inView;                // rows: indexes into m_partners
    int m_handedOut = 0;
    int m_sortColumn = CodeColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    ViewBounds m_view{-90, -180, 90, 180};
    QString m_valueTitle = QStringLiteral("Rodzaj");
    std::function<QString(const webmap::MapPartner &)> m_valueOf;
    std::function<bool(const webmap::MapPartner &)> m_shown;
};

// The kind of a partner as the legend names it (one person: "Odbiorca").
QString kindName(int kind);

} // namespace mapview
