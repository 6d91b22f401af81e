#pragma once

#include "search/DataSource.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

class QCompleter;
class QModelIndex;
class QStringListModel;

// An incremental search edit bound to one field of a dataset (through a
// DataSource):
// - emptied when it receives the focus (clearOnEnter, on by default);
// - while it has the focus, each change of its text by the user moves the
//   dataset to the first row, in row order, whose field begins with the text,
//   letter case ignored; the edit then shows that row's whole value with the
//   caret after the typed part and the rest selected, so typing continues the
//   prefix. After a deletion (Backspace, Delete, cut) the row still moves but
//   the text is not completed again, so that deleting works as expected;
// - when more than one row matches, a list under the edit shows every value
//   that begins with the typed text, in row order, so that rows hidden
//   behind the first one can be chosen
//   (arrow keys and Enter, or a click); choosing one moves the dataset there;
// - when no row matches, the row stays and the typed text stays; the edit is
//   then marked as matching nothing (unmatchedText()), also after it has lost
//   the focus, until its text matches again or the row is moved elsewhere;
// - without the focus it shows the current row's value, so a search in one
//   edit bound to the same source updates the others; on losing the focus it
//   shows the current row's value again, unless its text matches nothing;
// - while its text chooses no row (emptied on entering, deleted, or matching
//   nothing) the other edits of the source show nothing, never another
//   partner than the one it names (DataSource::setUnchosen).
class DbSearchEdit : public QLineEdit
{
    Q_OBJECT
  public:
    explicit DbSearchEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setDataField(const QString &field);
    QString dataField() const { return m_field; }

    // A second field shown beside the field's value in the list of matches
    // (the name beside the code), so that the rows can be told apart.
    void setListField(const QString &field);
    QString listField() const { return m_listField; }

    void setClearOnEnter(bool on) { m_clearOnEnter = on; }
    bool clearOnEnter() const { return m_clearOnEnter; }

    // Shows the current row's value (nothing when the dataset is closed or empty).
    void showCurrentValue();

    // The text the user typed when it matches no row; empty otherwise.
    QString unmatchedText() const { return m_unmatched; }
    // The list of matching values under the edit.
    QCompleter *matchList() const { return m_completer; }

  signals:
    // The text typed matches no row any more (true) or matches again (false).
    void matchChanged(bool matches);

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void search(const QString &typed);
    void onRowChanged();
    void onFocusChanged(QWidget *old, QWidget *now);
    void leave();
    void setUnmatched(const QString &typed);
    void showMatches(const QString &typed);
    void choose(const QModelIndex &index);

    QPointer<DataSource> m_source;
    QString m_field;
    QString m_listField;
    QString m_unmatched;
    QCompleter *m_completer;
    QStringListModel *m_values;
    int m_valuesGeneration = -1;
    bool m_clearOnEnter = true;
    bool m_deleting = false;
    bool m_searching = false;
    bool m_inside = false; // entered and not left yet
};
