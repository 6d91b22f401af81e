/*
 * Keeps two lists: m_entries holds each appended entry as given, for copying, and m_lines holds
 * the display lines after entries are split at line breaks. Painting and scrolling use only
 * m_lines. The hidden vertical scroll bar counts lines, not pixels: its value is the index of the
 * top line shown. appendEntries and resizeEvent note whether the view sat at the bottom before the
 * change, and updateScrollRange keeps it there if so. paintEvent draws only the rows from the
 * scroll value down to the viewport's bottom.
 */
#include "windows/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>

LogView::LogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The bars are hidden, yet verticalScrollBar() still holds the position, and the wheel and the
    // arrow keys still move it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
}

int LogView::lineHeight() const
{
    return fontMetrics().lineSpacing();
}

void LogView::appendEntries(const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    // Read before the range grows. At the bottom before the append means the view follows the new
    // lines; scrolled up means it stays put. An empty log has value 0 and maximum 0, so it
    // follows.
    const bool followEnd = bar->value() >= bar->maximum();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &entry : entries) {
        m_entries << entry;
        // Entries without a break skip the regex split. In the alternation "\r\n" is tried first,
        // so a CRLF pair splits once and leaves no empty line.
        if (entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
            m_lines << entry.split(lineBreak);
        else
            m_lines << entry;
    }
    updateScrollRange(followEnd);
    viewport()->update();
}

void LogView::clear()
{
    m_entries.clear();
    m_lines.clear();
    updateScrollRange(true);
    viewport()->update();
}

QString LogView::toPlainText() const
{
    return m_entries.join(QLatin1Char('\n'));
}

void LogView::copyAll() const
{
    QApplication::clipboard()->setText(toPlainText());
}

void LogView::updateScrollRange(bool followEnd)
{
    // Whole lines that fit, at least one: a 100-pixel viewport with 15-pixel lines gives 6.
    const int visible = qMax(1, viewport()->height() / qMax(1, lineHeight()));
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, qMax(0, int(m_lines.size()) - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    if (followEnd)
        bar->setValue(bar->maximum());
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    // Taken before the base class handles the resize, as in appendEntries, so a view at the bottom
    // stays at the bottom at its new height.
    const bool followEnd = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange(followEnd);
}

void LogView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const int h = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int first = verticalScrollBar()->value();
    // 4 pixels of margin on each side. Longer lines are cut with an ellipsis, never wrapped, so
    // one text line stays one row and the scroll arithmetic holds.
    const int width = viewport()->width() - 8;
    // Starts at the scroll value's line and stops at the last line or the viewport's bottom, so
    // drawing costs the same however long the log grows.
    for (int i = first, y = 2; i < m_lines.size() && y < viewport()->height(); ++i, y += h)
        painter.drawText(4, y + ascent,
                         fontMetrics().elidedText(m_lines.at(i), Qt::ElideRight, width));
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    // Select All copies as well, since the view has no selection of its own to make.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        copyAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Kopiuj dziennik"), this, &LogView::copyAll);
    menu.exec(event->globalPos());
}
