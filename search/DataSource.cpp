/*
 * Wraps a dataset pointer so that moves of its current row reach the bound edits through
 * rowChanged, and keeps per-field lists of values read once by walking every row. notifyChanged
 * empties those lists, ends the unchosen state and raises the generation; moveTo and setUnchosen
 * also emit rowChanged. findPrefix searches the stored list, so a search reads the dataset only
 * the first time.
 */
#include "search/DataSource.h"

#include "db/Dataset.h"

DataSource::DataSource(QObject *parent) : QObject(parent) {}

void DataSource::setDataSet(db::Dataset *dataset)
{
    m_dataset = dataset;
    notifyChanged();
}

bool DataSource::active() const
{
    return m_dataset && m_dataset->active();
}

void DataSource::moveTo(int recNo)
{
    if (!active())
        return;
    m_dataset->moveTo(recNo);
    // A real move chooses a row, so an edit's earlier no-match state ends here.
    m_unchosen = false;
    emit rowChanged();
}

void DataSource::setUnchosen(bool unchosen)
{
    if (m_unchosen == unchosen)
        return;
    m_unchosen = unchosen;
    emit rowChanged();
}

QString DataSource::shownValue(const QString &field) const
{
    return m_unchosen ? QString() : currentValue(field);
}

void DataSource::notifyChanged()
{
    m_unchosen = false;
    m_columns.clear();
    ++m_generation;
    emit rowChanged();
}

QString DataSource::currentValue(const QString &field) const
{
    if (!active() || m_dataset->recNo() < 0 || !m_dataset->hasField(field))
        return QString();
    return m_dataset->fieldByName(field);
}

const QStringList &DataSource::column(const QString &field)
{
    static const QStringList none;
    if (!active() || !m_dataset->hasField(field))
        return none;
    // Field names share one entry regardless of letter case: "Name" and "NAME" map to the same
    // list.
    const QString key = field.toLower();
    const int count = m_dataset->recordCount();
    auto it = m_columns.find(key);
    // A stored list whose length no longer equals recordCount is read again.
    if (it != m_columns.end() && it->size() == count)
        return *it;

    // Read the column once, then put the current row back where it was.
    QStringList values;
    values.reserve(count);
    const int saved = m_dataset->recNo();
    for (int i = 0; i < count; ++i) {
        m_dataset->moveTo(i);
        values << m_dataset->fieldByName(field);
    }
    // Only a row that was current before the walk is made current again.
    if (saved >= 0)
        m_dataset->moveTo(saved);
    return *m_columns.insert(key, values);
}

int DataSource::findPrefix(const QString &field, const QString &prefix)
{
    if (prefix.isEmpty())
        return -1;
    const QStringList &values = column(field);
    for (int i = 0; i < values.size(); ++i) {
        // With rows "Nowak", "kowal", "Kot", prefix "KO" returns 1, the lowest matching row.
        if (values.at(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}
