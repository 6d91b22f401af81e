#include "windows/DbSearchEdit.h"

#include "search/DataSource.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringListModel>

namespace
{
// The look of an edit whose text matches no row.
const QString noMatchLook =
    QStringLiteral("DbSearchEdit { background-color: #6b1f1f; color: #ffffff; }");
} // namespace

DbSearchEdit::DbSearchEdit(QWidget *parent)
    : QLineEdit(parent), m_completer(new QCompleter(this)), m_values(new QStringListModel(this))
{
    // The list is driven here rather than by QLineEdit, whose own completer
    // would filter by the whole text after the inline completion.
    m_completer->setModel(m_values);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->setMaxVisibleItems(12);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            &DbSearchEdit::choose);
    connect(this, &QLineEdit::textEdited, this, &DbSearchEdit::search);
    // While the list is open the completer keeps the edit's focus-out event
    // to itself; the focus moving elsewhere is seen here instead.
    connect(qApp, &QApplication::focusChanged, this, &DbSearchEdit::onFocusChanged);
}

void DbSearchEdit::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::rowChanged, this, &DbSearchEdit::onRowChanged);
    m_valuesGeneration = -1;
    onRowChanged();
}

void DbSearchEdit::setDataField(const QString &field)
{
    m_field = field;
    m_valuesGeneration = -1;
    onRowChanged();
}

void DbSearchEdit::setListField(const QString &field)
{
    m_listField = field;
    m_valuesGeneration = -1;
}

void DbSearchEdit::showCurrentValue()
{
    setUnmatched(QString());
    setText(m_source ? m_source->shownValue(m_field) : QString());
}

void DbSearchEdit::onRowChanged()
{
    // The edit being typed into keeps its own text; the others follow the row.
    // Before the dataset is open the edit keeps whatever text it has.
    if (m_searching || hasFocus() || !m_source || !m_source->active())
        return;
    // Text that matches nothing names no partner either: it stays, marked.
    if (m_source->unchosen() && !m_unmatched.isEmpty())
        return;
    showCurrentValue();
}

void DbSearchEdit::setUnmatched(const QString &typed)
{
    if (m_unmatched == typed)
        return;
    const bool wasMatching = m_unmatched.isEmpty();
    m_unmatched = typed;
    setProperty("noMatch", !m_unmatched.isEmpty());
    setStyleSheet(m_unmatched.isEmpty() ? QString() : noMatchLook);
    if (wasMatching != m_unmatched.isEmpty())
        emit matchChanged(m_unmatched.isEmpty());
}

void DbSearchEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_inside = true;
    // Coming back from the list of matches is not entering the edit.
    if (m_clearOnEnter && event->reason() != Qt::PopupFocusReason) {
        setUnmatched(QString());
        clear();
        if (m_source && m_source->active())
            m_source->setUnchosen(true);
    }
}

void DbSearchEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A focus change to a popup (the context menu, the list of matches) is
    // not leaving the edit.
    if (event->reason() != Qt::PopupFocusReason)
        leave();
}

void DbSearchEdit::onFocusChanged(QWidget *old, QWidget *now)
{
    if (old == this && now != this && now != m_completer->popup())
        leave();
}

void DbSearchEdit::leave()
{
    // The focus-out event and the focus change both say so: once is enough
    // (the edit entered next may have emptied the others by the second).
    if (!m_inside)
        return;
    m_inside = false;
    m_completer->popup()->hide();
    // Text that matches nothing stays, so that it is clear what was not
    // found; an edit left empty takes the current row back, in every edit.
    if (m_source && m_source->active() && m_unmatched.isEmpty()) {
        // Into another edit of the source, which empties itself: this one
        // then agrees with it.
        const auto *next = qobject_cast<const DbSearchEdit *>(QApplication::focusWidget());
        const bool siblingEntered =
            next && next != this && next->m_source == m_source && next->m_clearOnEnter;
        if (!siblingEntered)
            m_source->setUnchosen(false);
        showCurrentValue();
    }
}

void DbSearchEdit::keyPressEvent(QKeyEvent *event)
{
    m_deleting = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                 event->matches(QKeySequence::DeleteStartOfWord) ||
                 event->matches(QKeySequence::DeleteEndOfWord) ||
                 event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::Cut);
    QLineEdit::keyPressEvent(event);
    m_deleting = false;
}

void DbSearchEdit::hideEvent(QHideEvent *event)
{
    // The list goes with its window; left open it would hold back the focus
    // changes of the window's next showing.
    m_completer->popup()->hide();
    QLineEdit::hideEvent(event);
}

void DbSearchEdit::showMatches(const QString &typed)
{
    if (m_valuesGeneration != m_source->generation() || m_values->rowCount() == 0) {
        QStringList values = m_source->column(m_field);
        if (!m_listField.isEmpty()) {
            const QStringList &beside = m_source->column(m_listField);
            for (int i = 0; i < values.size() && i < beside.size(); ++i)
                if (!beside.at(i).isEmpty())
                    values[i] += QStringLiteral("  –  ") + beside.at(i);
        }
        m_values->setStringList(values);
        m_valuesGeneration = m_source->generation();
    }
    m_completer->setCompletionPrefix(typed);
    // One match is what the inline completion shows already.
    if (typed.isEmpty() || m_completer->completionCount() < 2) {
        m_completer->popup()->hide();
        return;
    }
    QRect below = rect();
    below.setWidth(width());
    m_completer->complete(below);
}

void DbSearchEdit::search(const QString &typed)
{
    if (!hasFocus() || !m_source || !m_source->active())
        return;
    showMatches(typed);
    const int row = m_source->findPrefix(m_field, typed);
    if (row < 0) {
        // No match: the row and the typed text stay; the other edits show
        // no partner.
        setUnmatched(typed);
        m_source->setUnchosen(true);
        return;
    }
    setUnmatched(QString());

    m_searching = true;
    m_source->moveTo(row);
    m_searching = false;
    if (m_deleting)
        return;

    // Show the whole value, the caret after the typed part, the rest selected.
    const QString value = m_source->currentValue(m_field);
    const int typedLength = int(typed.size());
    setText(value);
    setCursorPosition(int(value.size()));
    cursorBackward(true, int(value.size()) - typedLength);
}

void DbSearchEdit::choose(const QModelIndex &index)
{
    if (!m_source || !m_source->active())
        return;
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    const int row = proxy ? proxy->mapToSource(index).row() : index.row();
    if (row < 0 || row >= m_values->rowCount())
        return;
    setUnmatched(QString());
    m_searching = true;
    m_source->moveTo(row);
    m_searching = false;
    setText(m_source->currentValue(m_field));
}
