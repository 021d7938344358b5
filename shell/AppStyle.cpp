#include "shell/AppStyle.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>

namespace shell {

namespace {

// Two chevrons pointing where the hidden menus lie: along a horizontal bar (mirrored when the
// bar runs right to left), down a vertical one. Drawn at whatever size is asked for, in the
// palette's button text colour.
class OverflowArrow : public QIconEngine {
public:
    enum Direction { Right, Left, Down };
    explicit OverflowArrow(Direction direction) : direction_(direction) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(QRectF(rect).center());
        painter->scale(side / 16, side / 16);
        if (direction_ == Left)
            painter->scale(-1, 1);
        else if (direction_ == Down)
            painter->rotate(90);
        // In a 16 x 16 square centred on the origin, pointing right.
        QPainterPath chevrons;
        for (const qreal x : {-4.5, 0.5}) {
            chevrons.moveTo(x, -4);
            chevrons.lineTo(x + 4, 0);
            chevrons.lineTo(x, 4);
        }
        painter->setPen(QPen(QGuiApplication::palette().color(group, QPalette::ButtonText), 1.5));
        painter->drawPath(chevrons);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new OverflowArrow(direction_); }

private:
    Direction direction_;
};

}  // namespace

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    if (which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new OverflowArrow(OverflowArrow::Down));
    if (which == SP_ToolBarHorizontalExtensionButton) {
        const Qt::LayoutDirection direction = option ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        return QIcon(new OverflowArrow(direction == Qt::RightToLeft ? OverflowArrow::Left : OverflowArrow::Right));
    }
    return QProxyStyle::standardIcon(which, option, widget);
}

}  // namespace shell
