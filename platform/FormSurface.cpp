/*
 * Keeps a form's persistent and screen images at one size, copies the persistent one onto the
 * screen for Cls and Refresh, and reports changed rectangles through OnChanged. ScreenCovers
 * caches its pixel comparison under both images' cache keys, and CoverKeptSince carries a cached
 * answer across screen writes the caller vouches for.
 */
#include "platform/FormSurface.h"

#include "platform/Image.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace plat {

FormSurface::FormSurface(int width, int height, uint32_t backColor)
    : persistent_(NewImage(width, height, backColor)),
      screen_(NewImage(width, height, backColor)),
      backColor_(backColor)
{
}

// The old image's pixels where both images reach, the back colour elsewhere; every pixel is
// written once (the window's start-up resizes its play field before it shows).
static QImage Resized(const QImage& old, int w, int h, uint32_t back)
{
    // Other formats take the general path: a back-colour image with the old one copied on by
    // BitBlt.
    if (old.format() != QImage::Format_RGB32) {
        QImage img = NewImage(w, h, back);
        BitBlt(img, 0, 0, old.width(), old.height(), old, 0, 0, Rop::Copy);
        return img;
    }
    QImage img(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    const QRgb fill = ToQRgb(back);
    const int keptRows = std::min(img.height(), old.height());
    const int keptColumns = std::min(img.width(), old.width());
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        int x = 0;
        if (y < keptRows) {  // RGB32 pixels are opaque already
            // Example: growing 100x50 to 120x60 copies 100 pixels and fills 20 on rows 0-49, then
            // fills rows 50-59 whole; shrinking copies only the part that fits.
            std::memcpy(row, old.constScanLine(y), size_t(keptColumns) * sizeof(QRgb));
            x = keptColumns;
        }
        std::fill(row + x, row + img.width(), fill);
    }
    return img;
}

void FormSurface::Resize(int width, int height)
{
    // Same size: no reallocation and no change reported.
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

bool FormSurface::ScreenCovers(const QImage& under)
{
    if (CoverKnown(under))
        return covers_;
    const int w = std::min(screen_.width(), under.width()), h = std::min(screen_.height(), under.height());
    uint32_t missing = 0;
    for (int y = 0; y < h && missing == 0; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(screen_.constScanLine(y));
        const auto* u = reinterpret_cast<const uint32_t*>(under.constScanLine(y));
        for (int x = 0; x < w; ++x)
            missing |= u[x] & ~s[x] & 0x00FFFFFFu;
    }
    covers_ = missing == 0;
    coverScreenKey_ = screen_.cacheKey();
    coverUnderKey_ = under.cacheKey();
    return covers_;
}

void FormSurface::CoverKeptSince(qint64 before)
{
    // Only a cached answer taken at key before moves to the new key.
    if (coverScreenKey_ != 0 && before == coverScreenKey_)
        coverScreenKey_ = screen_.cacheKey();
}

void FormSurface::Changed(const QRect& r)
{
    if (OnChanged)
        OnChanged(r.intersected(screen_.rect()));
}

}  // namespace plat
