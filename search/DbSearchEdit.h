#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

class DataSource;

// An incremental search edit bound to one field of a dataset (through a
// DataSource):
// - emptied when it receives the focus (clearOnEnter, on by default);
// - while it has the focus, each change of its text by the user moves the
//   dataset to the first row, in row order, whose field begins with the text,
//   letter case ignored; the edit then shows that row's whole value with the
//   caret after the typed part and the rest selected, so typing continues the
//   prefix. After a deletion (Backspace, Delete, cut) the row still moves but
//   the text is not completed again, so that deleting works as expected;
// - when no row matches, the row stays and the typed text stays;
// - without the focus it shows the current row's value, so a search in one
//   edit bound to the same source updates the others; on losing the focus it
//   shows the current row's value again.
class DbSearchEdit : public QLineEdit
{
    Q_OBJECT
  public:
    explicit DbSearchEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setDataField(const QString &field);
    QString dataField() const { return m_field; }

    void setClearOnEnter(bool on) { m_clearOnEnter = on; }
    bool clearOnEnter() const { return m_clearOnEnter; }

    // Shows the current row's value (nothing when the dataset is closed or empty).
    void showCurrentValue();

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void search(const QString &typed);
    void onRowChanged();

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_clearOnEnter = true;
    bool m_deleting = false;
    bool m_searching = false;
};
