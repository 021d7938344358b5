#include "background/Background.h"

#include "game/Game.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace background {

namespace {

// The colour of one line: each channel is weight/divisor of `far` plus (divisor - weight)/divisor
// of `near`, brought to the nearest whole number with halves to even. False when the divisor is
// zero, so the caller keeps the previous line's colour.
bool Blend(double weight, double divisor, uint32_t farColor, uint32_t nearColor, uint32_t& out)
{
    if (divisor == 0)
        return false;
    auto mix = [&](int16_t f, int16_t n) {
        double v = weight / divisor * f + (divisor - weight) / divisor * n;
        return plat::RoundHalfEven(v);
    };
    int r = mix(RedOf(farColor), RedOf(nearColor));
    int g = mix(GreenOf(farColor), GreenOf(nearColor));
    int b = mix(BlueOf(farColor), BlueOf(nearColor));
    out = uint32_t(r) + 256u * uint32_t(g) + 65536u * uint32_t(b);
    return true;
}

// A one-pixel line or rectangle outline between two rounded corners, both included; the same
// pixels as the platform's line and outline, filled row-wise so a 1281-line gradient stays cheap.
void Outline(QImage& img, double x1, double y1, double x2, double y2, uint32_t color)
{
    int ax = plat::RoundHalfEven(x1), ay = plat::RoundHalfEven(y1);
    int bx = plat::RoundHalfEven(x2), by = plat::RoundHalfEven(y2);
    if (ax > bx) std::swap(ax, bx);
    if (ay > by) std::swap(ay, by);
    const int w = bx - ax + 1, h = by - ay + 1;
    plat::FillRect(img, ax, ay, w, 1, color);
    plat::FillRect(img, ax, by, w, 1, color);
    plat::FillRect(img, ax, ay, 1, h, color);
    plat::FillRect(img, bx, ay, 1, h, color);
}

// The lines (x, 0)-(x, H) for x = 0 to W, each in colorOf(x) taken in ascending order. The
// lines do not meet, so the colours of one row are worked out once and copied down the rows:
// the same pixels as drawing column by column, at a fraction of the memory traffic.
template <typename ColorOf>
void VerticalLines(QImage& img, double W, double H, ColorOf colorOf)
{
    const int lastX = plat::RoundHalfEven(W), lastY = plat::RoundHalfEven(H);
    const int columns = std::min(lastX + 1, img.width());
    const int rows = std::min(lastY + 1, img.height());
    std::vector<QRgb> row(std::max(columns, 0));
    for (int x = 0; x <= lastX; ++x) {
        const uint32_t c = colorOf(x);
        if (x < columns)
            row[x] = plat::ToQRgb(c);
    }
    for (int y = 0; y < rows; ++y)
        std::copy(row.begin(), row.end(), reinterpret_cast<QRgb*>(img.scanLine(y)));
}

void PaintGradient(state::Program& program, QImage& img)
{
    const state::Settings& s = program.settings;
    const double W = 640 * s.DisplayScale;
    const double H = 450 * s.DisplayScale;
    const double M = 320 * s.DisplayScale;
    const double S = program.ScaleHeight;
    const uint32_t L = s.LeftColor, R = s.RightColor;
    uint32_t color = 0;  // a line whose colour cannot be computed keeps the previous one

    switch (s.BackgroundMode) {
    case 0:
        // RightColor at the left edge, LeftColor at the right edge.
        VerticalLines(img, W, H, [&](int x) {
            Blend(W - x, W, R, L, color);
            return color;
        });
        break;
    case 3:
        // LeftColor in the centre column, RightColor at both edges.
        VerticalLines(img, W, H, [&](int x) {
            Blend(std::abs(M - x), M, R, L, color);
            return color;
        });
        break;
    case 4:
        // Rows down to the client height S, across the full play-field width.
        for (int y = 0; y <= S; ++y) {
            Blend(y, S, R, L, color);
            Outline(img, 0, y, W, y, color);
        }
        break;
    case 5:
        // Nested outlines from the border inwards, keeping the 640 : 450 proportion.
        for (int i = 0; i <= M; ++i) {
            Blend(std::abs(M - i), M, R, L, color);
            const double inset = i / 320.0 * 225;
            Outline(img, i, inset, W - i, H - inset, color);
        }
        break;
    case 6:
        // LeftColor in the middle row; the divisor is the whole height, so the edges reach only
        // the mean of the two colours.
        for (int y = 0; y <= S; ++y) {
            Blend(std::abs(S / 2 - y), S, R, L, color);
            Outline(img, 0, y, W, y, color);
        }
        break;
    default:
        break;
    }
}

void CopyDesktop(state::Program& program)
{
    if (program.SetWindowVisible)
        program.SetWindowVisible(false);
    // Let the windows behind repaint before the screen is read.
    program.host.PumpEvents();
    program.field.Refresh();
    const QPoint at = CapturePosition(program.WindowLeft, program.WindowTop, program.settings.WindowStyle);
    QImage shot = program.host.GrabScreen(at.x(), at.y(), program.ScaleWidth, program.ScaleHeight);
    if (!shot.isNull())
        plat::BitBlt(program.field.Persistent(), 0, 0, program.ScaleWidth, program.ScaleHeight, shot, 0, 0,
                     plat::Rop::Copy);
}

}  // namespace

QPoint CapturePosition(int leftTwips, int topTwips, int windowStyle)
{
    // The allowance for the left frame (3 pixels) and for frame, title bar and menu bar above
    // the client area (50 pixels with the XP-style frame, 40 with the old one).
    const double above = windowStyle == 0 ? 50 : 40;
    return QPoint(plat::RoundHalfEven(leftTwips / 15.0 + 3), plat::RoundHalfEven(topTwips / 15.0 + above));
}

void PaintBackground(state::Program& program)
{
    plat::FormSurface& field = program.field;
    field.SetAutoRedraw(true);
    field.SetBackColor(0);
    field.Cls();

    const int mode = program.settings.BackgroundMode;
    if (mode == 1)
        CopyDesktop(program);
    else
        PaintGradient(program, field.Persistent());

    // The first copy into the backdrop is the sprite store's first use.
    game::EnsureSpriteStore(program);
    const double W = 640 * program.settings.DisplayScale;
    const double H = 450 * program.settings.DisplayScale;
    plat::BitBlt(program.sprites.backdrop, 0, 0, W, H, field.Persistent(), 0, 0, plat::Rop::Copy);

    // Back to direct drawing: the window shows the persistent image, and is visible.
    field.SetAutoRedraw(false);
    field.Refresh();
    if (program.SetWindowVisible)
        program.SetWindowVisible(true);
}

void RepaintAtScale(state::Program& program)
{
    const double scale = program.settings.DisplayScale;
    game::EnsureSpriteStore(program);
    program.sprites.backdrop = plat::NewImage(plat::RoundHalfEven(650 * scale), plat::RoundHalfEven(450 * scale));
    PaintBackground(program);
    plat::BitBlt(program.sprites.backdrop, 0, 0, 640 * scale, 450 * scale, program.field.Screen(), 0, 0, plat::Rop::Copy);
}

}  // namespace background
