#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a tool window of `size` (its frame) goes inside `area` so that it
// leaves the point it is about (`keep`, e.g. the centre of a circle on the
// map) uncovered: on the side of the area away from the point, `margin` from
// the area's edges, vertically centred. Where the area is too narrow for
// that, the window goes above or below the point instead.
QPoint placeAside(const QRect &area, const QSize &size, const QPoint &keep, int margin = 16);

// The margins that leave, of `area` (the map on the screen), the largest
// band that `cover` (a window over it) does not hide: what the map may fit
// a view into so that it can be seen. None when `cover` hides nothing, or
// when no band of at least `least` pixels is left.
QMargins uncoveredMargins(const QRect &area, const QRect &cover, int least = 150);
