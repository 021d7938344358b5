#include "shell/PlayField.h"

#include "shell/Fonts.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace shell {

PlayField::PlayField(plat::FormSurface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface), distance_(GothicFont(15.75))
{
    // Every pixel is painted from the surface, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void PlayField::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& screen = surface_.Screen();
    for (const QRect& r : event->region()) {
        const QRect inside = r.intersected(screen.rect());
        if (!inside.isEmpty())
            p.drawImage(inside.topLeft(), screen, inside);
        // Any part of the client area beyond the surface shows the back colour, black.
        if (inside != r) {
            for (const QRect& o : QRegion(r).subtracted(QRegion(screen.rect())))
                p.fillRect(o, Qt::black);
        }
    }
    if (event->region().intersects(distance_.Rect()))
        distance_.Paint(p);
}

void PlayField::SetDistance(const QString& text)
{
    Changed(distance_.Set(text));
}

static int64_t Area(const QRect& r) { return int64_t(r.width()) * r.height(); }

void PlayField::Changed(const QRect& r)
{
    // A hidden field is painted whole when it is shown.
    if (r.isEmpty() || !isVisible() || !updatesEnabled())
        return;
    if (changed_.empty()) {
        if (watchedWindow_ != window()) {
            if (watchedWindow_)
                watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window();
            watchedWindow_->installEventFilter(this);
        }
        update(r);
        changed_.push_back(r);
        return;
    }
    // A rectangle joins the one reported before it when the rectangle around both holds no more
    // pixels than the two do apart: repainting a few unchanged pixels costs less than another
    // rectangle in every step from the dirty region to the X server.
    const QRect around = changed_.back() | r;
    if (Area(around) <= Area(changed_.back()) + Area(r))
        changed_.back() = around;
    else
        changed_.push_back(r);
}

bool PlayField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt repaints every widget of a window in answer to the window's update request.
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && !changed_.empty())
        ShowChanges();
    return QWidget::eventFilter(watched, event);
}

void PlayField::ShowChanges()
{
    // In the order of a region's bands most rectangles are appended to it, not merged in.
    std::sort(changed_.begin(), changed_.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    QRegion region;
    for (const QRect& r : changed_)
        region += r;
    changed_.clear();
    update(region);
}

void PlayField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

}  // namespace shell
