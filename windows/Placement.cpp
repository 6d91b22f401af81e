/*
 * Geometry helpers for tool windows shown over the map, in the coordinates of the rectangles
 * passed in and without any state. placeAside picks a top-left corner that keeps a window clear of
 * a point. uncoveredMargins picks the largest strip of the area left visible beside a covering
 * window.
 */
#include "windows/Placement.h"

#include <algorithm>

QPoint placeAside(const QRect &area, const QSize &size, const QPoint &keep, int margin)
{
    // When a window is larger than the span (high < low), the clamp gives low, because std::clamp
    // needs low <= high.
    const auto clampTo = [](int value, int low, int high) {
        return high < low ? low : std::clamp(value, low, high);
    };
    const int left = area.left() + margin;
    // QRect::right() is the last pixel, hence the + 1. With an area from 0 to 999, a margin of 16
    // and a width of 520, right is 464.
    const int right = area.right() + 1 - margin - size.width();
    const int top = area.top() + margin;
    const int bottom = area.bottom() + 1 - margin - size.height();
    // A point on the left half sends the window to the right edge.
    const bool pointOnLeft = keep.x() < area.center().x();
    QPoint at(pointOnLeft ? right : left,
              clampTo(area.center().y() - size.height() / 2, top, bottom));
    at.setX(clampTo(at.x(), left, right));
    if (!QRect(at, size).contains(keep))
        return at;
    // Too narrow: above or below the point, where there is more room.
    const bool pointOnTop = keep.y() < area.center().y();
    at.setY(pointOnTop ? bottom : top);
    at.setX(clampTo(area.center().x() - size.width() / 2, left, right));
    return at;
}

QMargins uncoveredMargins(const QRect &area, const QRect &cover, int least)
{
    const QRect hidden = area.intersected(cover);
    if (hidden.isEmpty())
        return {};
    // The four bands beside the hidden part, as margins of the area.
    const int above = hidden.top() - area.top();
    const int below = area.bottom() - hidden.bottom();
    const int left = hidden.left() - area.left();
    const int right = area.right() - hidden.right();
    const qint64 sizes[] = {qint64(above) * area.width(), qint64(below) * area.width(),
                            qint64(left) * area.height(), qint64(right) * area.height()};
    const int widths[] = {above, below, left, right};
    int best = 0;
    // The band with the largest area wins; on equal areas the earlier band in the order above,
    // below, left, right is kept.
    for (int i = 1; i < 4; ++i)
        if (sizes[i] > sizes[best])
            best = i;
    if (widths[best] < least)
        return {};
    switch (best) {
    case 0:
        return {0, 0, 0, area.height() - above};
    case 1:
        return {0, area.height() - below, 0, 0};
    case 2:
        return {0, 0, area.width() - left, 0};
    default:
        return {area.width() - right, 0, 0, 0};
    }
}
