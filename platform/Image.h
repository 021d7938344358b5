#pragma once
// Off-screen pixel images and the three block-transfer operations the game draws with.
// Images are QImage in Format_RGB32; colours in the program's data are 0x00BBGGRR and
// are converted only here.
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstring>

namespace plat {

enum class Rop {
    Copy,    // destination = source
    Paint,   // destination = destination OR source
    Invert,  // destination = destination XOR source
};

// 0x00BBGGRR <-> QRgb (0xAARRGGBB, opaque)
QRgb ToQRgb(uint32_t bgr);
uint32_t FromQRgb(QRgb rgb);

// Four pixels in one vector register; loaded and stored with memcpy, which needs no alignment.
using Quad = QRgb __attribute__((vector_size(16)));

// Copies `n` pixels from `from` to `to` (which do not overlap), each made opaque: the alpha byte
// 0xFF, as every RGB32 pixel of the program has. Four pixels a step, in the processor's vector
// registers: the repaint, the background and the plain transfers copy whole rows this way.
inline void CopyOpaque(QRgb* __restrict to, const QRgb* __restrict from, int n)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        Quad q;
        std::memcpy(&q, from + x, sizeof q);
        q |= 0xFF000000u;
        std::memcpy(to + x, &q, sizeof q);
    }
    for (; x < n; ++x)
        to[x] = from[x] | 0xFF000000u;
}

// A new opaque RGB32 image filled with a colour (0x00BBGGRR).
QImage NewImage(int width, int height, uint32_t bgr = 0);

// Loads any image file Qt can read (GIF included) and converts it to RGB32 at once.
// Returns a null image when the file cannot be read.
QImage LoadImageFile(const QString& path);

// Block transfer of w x h pixels from src at (sx, sy) to dst at (x, y). Reals are rounded
// half to even first. The rectangle is clipped to both images as a window system clips it.
// Works on the 24-bit colour; the alpha byte of the destination stays 0xFF.
void BitBlt(QImage& dst, double x, double y, double w, double h,
            const QImage& src, double sx, double sy, Rop op);

// One-pixel line without antialiasing; axis-aligned lines include both end points.
void DrawLine(QImage& dst, double x1, double y1, double x2, double y2, uint32_t bgr);

// Rectangle outline with corners (x1, y1) and (x2, y2), both included.
void DrawRectOutline(QImage& dst, double x1, double y1, double x2, double y2, uint32_t bgr);

// Fills a rectangle (whole pixels, clipped) with a colour.
void FillRect(QImage& dst, int x, int y, int w, int h, uint32_t bgr);

}  // namespace plat
