#include "search/DbSearchEdit.h"

#include "search/DataSource.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>

DbSearchEdit::DbSearchEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DbSearchEdit::search);
}

void DbSearchEdit::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::rowChanged, this, &DbSearchEdit::onRowChanged);
    onRowChanged();
}

void DbSearchEdit::setDataField(const QString &field)
{
    m_field = field;
    onRowChanged();
}

void DbSearchEdit::showCurrentValue()
{
    setText(m_source ? m_source->currentValue(m_field) : QString());
}

void DbSearchEdit::onRowChanged()
{
    // The edit being typed into keeps its own text; the others follow the row.
    // Before the dataset is open the edit keeps whatever text it has.
    if (m_searching || hasFocus() || !m_source || !m_source->active())
        return;
    showCurrentValue();
}

void DbSearchEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_clearOnEnter)
        clear();
}

void DbSearchEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A focus change to a popup (the context menu) is not leaving the edit.
    if (event->reason() != Qt::PopupFocusReason && m_source && m_source->active())
        showCurrentValue();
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

void DbSearchEdit::search(const QString &typed)
{
    if (!hasFocus() || !m_source || !m_source->active())
        return;
    const int row = m_source->findPrefix(m_field, typed);
    if (row < 0)
        return; // no match: the row and the typed text stay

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
