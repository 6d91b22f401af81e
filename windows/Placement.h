#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a tool window of `size` (its frame) goes inside `area` so that it
// leaves the point it is about (`keep`, e.g. the centre of a circle on the
// map) uncovered: on the side of the area away from the point, `margin` from
// the area's edges, vertically centred. Where the area is too narrow for
// that, the window goes above or below the point instead.
QPoint placeAside(const QRect &area, const QSize &size, const QPoint &keep, int margin = 16);
