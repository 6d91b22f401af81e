#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace db
{
class Dataset;
}

// Links a dataset to the edits bound to it (DataSource1): every move of the
// current row made through it, and every opening or closing announced to it,
// reaches the bound edits through rowChanged().
//
// The dataset itself is not watched: whoever opens, closes or moves it other
// than through moveTo() calls notifyChanged().
class DataSource : public QObject
{
    Q_OBJECT
  public:
    explicit DataSource(QObject *parent = nullptr);

    void setDataSet(db::Dataset *dataset);
    db::Dataset *dataSet() const { return m_dataset; }

    // True when the dataset is open.
    bool active() const;
    // Makes row recNo (0-based) current and tells the bound edits.
    void moveTo(int recNo);
    // The dataset was opened, closed, re-read or moved elsewhere: forgets the
    // cached columns and tells the bound edits.
    void notifyChanged();

    // The value of the field in the current row; empty text when the dataset
    // is closed, has no current row or no such field.
    QString currentValue(const QString &field) const;
    // While an edit holds text that chooses no row (emptied, or matching
    // nothing) the other edits show nothing rather than the row before, so
    // that they never disagree; the dataset keeps its row. Every move or
    // change chooses the current row again. Tells the bound edits.
    void setUnchosen(bool unchosen);
    bool unchosen() const { return m_unchosen; }
    // What the bound edits show: currentValue(), or nothing while unchosen.
    QString shownValue(const QString &field) const;
    // The values of one field in every row, in row order (read once per opening).
    const QStringList &column(const QString &field);
    // The first row (in row order) whose field begins with prefix, letter case
    // ignored (Polish letters included); -1 when none or prefix is empty.
    int findPrefix(const QString &field, const QString &prefix);
    // Raised by every notifyChanged(): lists made from column() are stale
    // once it differs from what they were made at.
    int generation() const { return m_generation; }

  signals:
    void rowChanged();

  private:
    db::Dataset *m_dataset = nullptr;
    QHash<QString, QStringList> m_columns; // keyed by the lower-case field name
    int m_generation = 0;
    bool m_unchosen = false;
};
