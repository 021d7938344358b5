#include "platform/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>

namespace plat {

namespace {

// In 64 bits: a frame far off the screen has coordinates whose products overflow an int.
int64_t OverlapArea(const QRect& a, const QRect& b)
{
    const int64_t w = std::min<int64_t>(int64_t(a.x()) + a.width(), int64_t(b.x()) + b.width()) -
                      std::max<int64_t>(a.x(), b.x());
    const int64_t h = std::min<int64_t>(int64_t(a.y()) + a.height(), int64_t(b.y()) + b.height()) -
                      std::max<int64_t>(a.y(), b.y());
    return w > 0 && h > 0 ? w * h : 0;
}

double Distance(const QRect& a, const QRect& b)
{
    // Between the centres, squared; in doubles, since a window far off squares past any int.
    const double dx = (2.0 * a.x() + a.width()) - (2.0 * b.x() + b.width());
    const double dy = (2.0 * a.y() + a.height()) - (2.0 * b.y() + b.height());
    return dx * dx + dy * dy;
}

int Fit(int64_t start, int length, int areaStart, int areaLength)
{
    // Inside the area where it fits; otherwise its start at the area's start.
    const int64_t last = int64_t(areaStart) + areaLength - length;
    return int(std::max<int64_t>(areaStart, std::min<int64_t>(start, last)));
}

}  // namespace

QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return frame.topLeft();
    const QRect* best = &areas.front();
    int64_t bestArea = -1;
    for (const QRect& area : areas) {
        const int64_t overlap = OverlapArea(frame, area);
        if (overlap > bestArea || (overlap == 0 && bestArea == 0 && Distance(frame, area) < Distance(frame, *best))) {
            best = &area;
            bestArea = overlap;
        }
    }
    return QPoint(Fit(frame.x(), frame.width(), best->x(), best->width()),
                  Fit(frame.y(), frame.height(), best->y(), best->height()));
}

QPoint PlaceOnScreen(const QRect& frame)
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return PlaceOnScreens(frame, areas);
}

}  // namespace plat
