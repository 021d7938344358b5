#include "platform/FormSurface.h"

#include "platform/Image.h"

#include <QPainter>

namespace plat {

FormSurface::FormSurface(int width, int height, uint32_t backColor)
    : persistent_(NewImage(width, height, backColor)),
      screen_(NewImage(width, height, backColor)),
      backColor_(backColor)
{
}

static QImage Resized(const QImage& old, int w, int h, uint32_t back)
{
    QImage img = NewImage(w, h, back);
    BitBlt(img, 0, 0, old.width(), old.height(), old, 0, 0, Rop::Copy);
    return img;
}

void FormSurface::Resize(int width, int height)
{
    if (width == Width() && height == Height())
        return;
    persistent_ = Resized(persistent_, width, height, backColor_);
    screen_ = Resized(screen_, width, height, backColor_);
    ChangedAll();
}

void FormSurface::Cls()
{
    if (autoRedraw_)
        persistent_.fill(ToQRgb(backColor_));
    Refresh();
}

void FormSurface::Refresh()
{
    BitBlt(screen_, 0, 0, screen_.width(), screen_.height(), persistent_, 0, 0, Rop::Copy);
    ChangedAll();
}

void FormSurface::Changed(const QRect& r)
{
    if (onChanged)
        onChanged(r.intersected(screen_.rect()));
}

}  // namespace plat
