#include "shell/PlayField.h"

#include "shell/Fonts.h"

#include <QPaintEvent>
#include <QPainter>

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
        const QRegion outside = QRegion(r).subtracted(QRegion(screen.rect()));
        for (const QRect& o : outside)
            p.fillRect(o, Qt::black);
    }
    if (event->region().intersects(distance_.Rect()))
        distance_.Paint(p);
}

void PlayField::SetDistance(const QString& text)
{
    const QRect changed = distance_.Set(text);
    if (!changed.isEmpty())
        update(changed);
}

void PlayField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

}  // namespace shell
