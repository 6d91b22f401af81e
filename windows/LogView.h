#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

// The progress window's log: white lines on black, added at the end, the view
// following the newest line. It holds a hundred thousand lines without
// slowing the run down: lines are kept as a list and only those in view are
// drawn. The wheel and the keys scroll it; Ctrl+C (or the context menu)
// copies the whole log.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    explicit LogView(QWidget *parent = nullptr);

    // Adds entries; an entry with line breaks shows as several lines.
    void appendEntries(const QStringList &entries);
    void clear();
    // The entries, each as it was added.
    const QStringList &entries() const { return m_entries; }
    QString toPlainText() const;
    void copyAll() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void updateScrollRange(bool followEnd);
    int lineHeight() const;

    QStringList m_entries;
    QStringList m_lines; // what is shown, one text line each
};
