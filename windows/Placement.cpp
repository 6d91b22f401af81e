#include "windows/Placement.h"

#include <algorithm>

QPoint placeAside(const QRect &area, const QSize &size, const QPoint &keep, int margin)
{
    const auto clampTo = [](int value, int low, int high) {
        return high < low ? low : std::clamp(value, low, high);
    };
    const int left = area.left() + margin;
    const int right = area.right() + 1 - margin - size.width();
    const int top = area.top() + margin;
    const int bottom = area.bottom() + 1 - margin - size.height();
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
