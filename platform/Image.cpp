/*
 * Converts between the program's 0x00BBGGRR colours and QRgb, creates and loads RGB32 images, and
 * draws on them: BitBlt rounds its real coordinates half to even, clips them and applies Copy,
 * Paint or Invert row by row; lines and outlines go through QPainter, filled rectangles through
 * direct pixel writes.
 */
#include "platform/Image.h"

#include "platform/Rounding.h"

#include <QPainter>
#include <algorithm>

namespace plat {

QRgb ToQRgb(uint32_t bgr)
{
    // Example: 0x00336699 gives red 0x99, green 0x66, blue 0x33, that is 0xFF996633.
    return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

uint32_t FromQRgb(QRgb rgb)
{
    return uint32_t(qRed(rgb)) | (uint32_t(qGreen(rgb)) << 8) | (uint32_t(qBlue(rgb)) << 16);
}

QImage NewImage(int width, int height, uint32_t bgr)
{
    QImage img(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    img.fill(ToQRgb(bgr));
    return img;
}

QImage LoadImageFile(const QString& path)
{
    QImage img(path);
    if (img.isNull())
        return img;
    // Converted at once so every later BitBlt and CopyOpaque reads 32-bit pixels of a known
    // layout.
    return img.convertToFormat(QImage::Format_RGB32);
}

void BitBlt(QImage& dst, double x, double y, double w, double h,
            const QImage& src, double sx, double sy, Rop op)
{
    int dx = RoundHalfEven(x), dy = RoundHalfEven(y);
    int cw = RoundHalfEven(w), ch = RoundHalfEven(h);
    int ox = RoundHalfEven(sx), oy = RoundHalfEven(sy);
    if (dst.isNull() || src.isNull() || cw <= 0 || ch <= 0)
        return;
    // Clip against the source, then against the destination, moving both origins together.
    auto clip = [&](int& a, int& b, int& len, int limitA, int limitB) {
        // Example: a = -3, b = 5, len = 10 gives a = 0, b = 8, len = 7; then len is capped by what
        // is left in both images.
        if (a < 0) { b -= a; len += a; a = 0; }
        if (b < 0) { a -= b; len += b; b = 0; }
        len = std::min({len, limitA - a, limitB - b});
    };
    clip(dx, ox, cw, dst.width(), src.width());
    clip(dy, oy, ch, dst.height(), src.height());
    if (cw <= 0 || ch <= 0)
        return;
    // Hand-written rather than QPainter: the three operations act exactly on the 24-bit colour,
    // the alpha byte stays opaque, and a 20-pixel sprite costs no painter set-up in a frame.
    const bool sameImage = (&dst == &src) || (dst.constBits() == src.constBits());
    QImage copy;
    const QImage* from = &src;
    // When dst and src are the same image or share pixel data, reading from a copy keeps an
    // overlapping transfer from reading pixels it has already written.
    if (sameImage) {
        copy = src.copy();
        from = &copy;
    }
    uchar* const dstBits = dst.bits();
    const uchar* const srcBits = from->constBits();
    const qsizetype dstStride = dst.bytesPerLine(), srcStride = from->bytesPerLine();
    for (int row = 0; row < ch; ++row) {
        QRgb* __restrict d = reinterpret_cast<QRgb*>(dstBits + (dy + row) * dstStride) + dx;
        const QRgb* __restrict s = reinterpret_cast<const QRgb*>(srcBits + (oy + row) * srcStride) + ox;
        switch (op) {
        case Rop::Copy:
            CopyOpaque(d, s, cw);
            break;
        case Rop::Paint:
            for (int i = 0; i < cw; ++i) d[i] = (d[i] | s[i]) | 0xFF000000u;
            break;
        case Rop::Invert:
            // Only the colour bytes are XORed and alpha is set to 0xFF; the same transfer done
            // twice restores the destination.
            for (int i = 0; i < cw; ++i) d[i] = ((d[i] ^ s[i]) & 0x00FFFFFFu) | 0xFF000000u;
            break;
        }
    }
}

void DrawLine(QImage& dst, double x1, double y1, double x2, double y2, uint32_t bgr)
{
    if (dst.isNull())
        return;
    QPainter p(&dst);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Pen width 0 is Qt's cosmetic one-pixel pen.
    p.setPen(QPen(QColor(ToQRgb(bgr)), 0));
    p.drawLine(RoundHalfEven(x1), RoundHalfEven(y1), RoundHalfEven(x2), RoundHalfEven(y2));
}

void DrawRectOutline(QImage& dst, double x1, double y1, double x2, double y2, uint32_t bgr)
{
    if (dst.isNull())
        return;
    int ax = RoundHalfEven(x1), ay = RoundHalfEven(y1);
    int bx = RoundHalfEven(x2), by = RoundHalfEven(y2);
    QPainter p(&dst);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(ToQRgb(bgr)), 0));
    p.setBrush(Qt::NoBrush);
    // Qt's outline of a w-wide rectangle spans w+1 pixels, so both (x1, y1) and (x2, y2) are
    // drawn.
    p.drawRect(ax, ay, bx - ax, by - ay);
}

void FillRect(QImage& dst, int x, int y, int w, int h, uint32_t bgr)
{
    // Clipped to the image first; a rectangle fully outside, or with non-positive size, draws
    // nothing.
    QRect r = QRect(x, y, w, h).intersected(dst.rect());
    if (r.isEmpty())
        return;
    const QRgb c = ToQRgb(bgr);
    uchar* const bits = dst.bits();
    for (int row = r.top(); row <= r.bottom(); ++row) {
        auto* d = reinterpret_cast<QRgb*>(bits + row * dst.bytesPerLine());
        std::fill(d + r.left(), d + r.left() + r.width(), c);
    }
}

}  // namespace plat
