#pragma once

#include <QPoint>
#include <QRect>

namespace calllink {

// Where a window's frame `frame` (pixels) goes to lie wholly on a screen: on the
// screen that holds most of it (the primary one when none does), moved in by
// as little as it takes; a frame larger than the screen keeps its top left
// corner on it.
QPoint KeepOnScreen(const QRect &frame);

} // namespace calllink
