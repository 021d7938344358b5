#pragma once
// Keeps a window that is placed from a saved or computed position on the screen.
#include <QList>
#include <QPoint>
#include <QRect>

namespace plat {

// Where a window whose outer frame is `frame` should stand: on the screen area (of `areas`) that
// holds most of it, or the nearest one when it is on none, moved as little as makes it lie inside
// that area. A window larger than the area keeps its top-left corner inside it. The size never
// changes; with no areas the frame stays where it is.
QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& areas);

// The same against the available areas of the screens the desktop has now.
QPoint PlaceOnScreen(const QRect& frame);

}  // namespace plat
