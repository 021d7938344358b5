#include "background/Background.h"

#include "game/SpriteFiles.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "platform/Twips.h"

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

// A one-pixel rectangle outline between two rounded corners, both included: the pixels of the
// platform's outline (and, with both corners on one row, of its line).
struct Outline {
    Outline(double x1, double y1, double x2, double y2, uint32_t color)
        : left(plat::RoundHalfEven(x1)), top(plat::RoundHalfEven(y1)),
          right(plat::RoundHalfEven(x2)), bottom(plat::RoundHalfEven(y2)), rgb(plat::ToQRgb(color))
    {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    int left, top, right, bottom;
    QRgb rgb;
};

// A painted background: the lines (x, 0)-(x, H) of modes 0 and 3, which do not meet, as the one
// row of colours they give the rows 0 to H; the other modes' lines and outlines in the order drawn.
struct Gradient {
    std::vector<QRgb> columns;  // the colour of each column, for `columnRows` rows from the top
    int columnRows = 0;
    std::vector<Outline> outlines;
};

// The lines (x, 0)-(x, H) for x = 0 to W, each in colorOf(x) taken in ascending order.
template <typename ColorOf>
void VerticalLines(Gradient& g, const QImage& img, double W, double H, ColorOf colorOf)
{
    const int lastX = plat::RoundHalfEven(W), lastY = plat::RoundHalfEven(H);
    const int columns = std::min(lastX + 1, img.width());
    g.columnRows = std::min(lastY + 1, img.height());
    g.columns.assign(std::max(columns, 0), 0);
    for (int x = 0; x <= lastX; ++x) {
        const uint32_t c = colorOf(x);
        if (x < columns)
            g.columns[x] = plat::ToQRgb(c);
    }
}

Gradient PaintGradient(state::Program& program, const QImage& img)
{
    Gradient gradient;
    std::vector<Outline>& outlines = gradient.outlines;
    const state::Settings& s = program.settings;
    const double W = state::kSeaWidth * s.displayScale;
    const double H = state::kFieldHeight * s.displayScale;
    const double M = W / 2;
    const double S = program.scaleHeight;
    const uint32_t L = s.leftColor, R = s.rightColor;
    uint32_t color = 0;  // a line whose colour cannot be computed keeps the previous one

    if (s.background.toggled)
        return gradient;  // black
    switch (s.background.picture) {
    case state::BackgroundPicture::GradientAcross:
        // RightColor at the left edge, LeftColor at the right edge.
        VerticalLines(gradient, img, W, H, [&](int x) {
            Blend(W - x, W, R, L, color);
            return color;
        });
        break;
    case state::BackgroundPicture::GradientFromCentre:
        // LeftColor in the centre column, RightColor at both edges.
        VerticalLines(gradient, img, W, H, [&](int x) {
            Blend(std::abs(M - x), M, R, L, color);
            return color;
        });
        break;
    case state::BackgroundPicture::GradientDown:
        // Rows down to the client height S, across the full play-field width.
        for (int y = 0; y <= S; ++y) {
            Blend(y, S, R, L, color);
            outlines.emplace_back(0, y, W, y, color);
        }
        break;
    case state::BackgroundPicture::GradientSquares:
        // Nested outlines from the border inwards, keeping the sea's proportion (640 : 450).
        for (int i = 0; i <= M; ++i) {
            Blend(std::abs(M - i), M, R, L, color);
            const double inset = i / (state::kSeaWidth / 2.0) * (state::kFieldHeight / 2.0);
            outlines.emplace_back(i, inset, W - i, H - inset, color);
        }
        break;
    case state::BackgroundPicture::GradientBars:
        // LeftColor in the middle row; the divisor is the whole height, so the edges reach only
        // the mean of the two colours.
        for (int y = 0; y <= S; ++y) {
            Blend(std::abs(S / 2 - y), S, R, L, color);
            outlines.emplace_back(0, y, W, y, color);
        }
        break;
    case state::BackgroundPicture::Black:
        break;
    }
    return gradient;
}

// The persistent image's finished rows go at once, while they are in the cache, to the backdrop
// (its W x H block) and to the screen: the same as copying the block and refreshing afterwards.
class RowsOut {
public:
    RowsOut(plat::FormSurface& field, QImage& backdrop, double W, double H)
        : field_(field),
          blockWidth_(std::min({plat::RoundHalfEven(W), backdrop.width(), field.Persistent().width()})),
          blockHeight_(std::min({plat::RoundHalfEven(H), backdrop.height(), field.Persistent().height()})),
          shownWidth_(std::min(field.Screen().width(), field.Persistent().width())),
          shownHeight_(std::min(field.Screen().height(), field.Persistent().height())),
          // Reached once, not a row at a time: asking an image for a row asks whether it is shared.
          backdropBits_(backdrop.bits()), backdropStride_(backdrop.bytesPerLine()),
          screenBits_(field.Screen().bits()), screenStride_(field.Screen().bytesPerLine())
    {
    }
    void Row(int y, const QRgb* row)
    {
        if (y < blockHeight_)
            plat::CopyOpaque(reinterpret_cast<QRgb*>(backdropBits_ + y * backdropStride_), row, blockWidth_);
        if (y < shownHeight_)
            plat::CopyOpaque(reinterpret_cast<QRgb*>(screenBits_ + y * screenStride_), row, shownWidth_);
    }
    ~RowsOut() { field_.ChangedAll(); }

private:
    plat::FormSurface& field_;
    const int blockWidth_, blockHeight_, shownWidth_, shownHeight_;
    uchar* const backdropBits_;
    const qsizetype backdropStride_;
    uchar* const screenBits_;
    const qsizetype screenStride_;
};

// Paints the gradient a row at a time: the row cleared to black, the column colours or, for each
// outline that reaches the row in the order drawn, its whole top or bottom edge or its two side
// pixels over what the earlier ones set: the same pixels as clearing and then drawing line by
// line. Each finished row goes out at once to the backdrop and the screen.
void PaintRows(plat::FormSurface& field, QImage& backdrop, double W, double H, const Gradient& g)
{
    QImage& img = field.Persistent();
    const int width = img.width();
    const QRgb black = plat::ToQRgb(field.BackColor());
    RowsOut out(field, backdrop, W, H);

    // The outlines that reach the current row, in the order drawn.
    std::vector<int> byTop(g.outlines.size());
    for (size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = int(i);
    std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) { return g.outlines[a].top < g.outlines[b].top; });
    size_t nextByTop = 0;
    std::vector<int> reaching;

    uchar* bits = img.bits();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * img.bytesPerLine());
        std::fill(row, row + width, black);
        if (y < g.columnRows)
            std::copy(g.columns.begin(), g.columns.end(), row);

        const size_t before = reaching.size();
        while (nextByTop < byTop.size() && g.outlines[byTop[nextByTop]].top <= y)
            reaching.push_back(byTop[nextByTop++]);
        if (reaching.size() != before) {
            // Usually already in order: outlines drawn later mostly start lower.
            std::sort(reaching.begin() + before, reaching.end());
            if (before > 0 && reaching[before - 1] > reaching[before])
                std::inplace_merge(reaching.begin(), reaching.begin() + before, reaching.end());
        }
        size_t kept = 0;
        for (int i : reaching) {
            const Outline& o = g.outlines[i];
            if (o.bottom < y)
                continue;  // above this row for good
            reaching[kept++] = i;
            if (y == o.top || y == o.bottom) {
                const int a = std::max(o.left, 0), b = std::min(o.right, width - 1);
                if (a <= b)
                    std::fill(row + a, row + b + 1, o.rgb);
            } else {
                if (unsigned(o.left) < unsigned(width))
                    row[o.left] = o.rgb;
                if (unsigned(o.right) < unsigned(width))
                    row[o.right] = o.rgb;
            }
        }
        reaching.resize(kept);
        out.Row(y, row);
    }
}

// Hides the window, lets the windows behind it repaint and reads the screen behind its client
// area; a null image when the screen cannot be read.
QImage GrabDesktop(state::Program& program)
{
    if (program.SetWindowVisible)
        program.SetWindowVisible(false);
    // Let the windows behind repaint before the screen is read.
    program.host.PumpEvents();
    const QPoint at = CapturePosition(program.windowLeft, program.windowTop, program.settings.windowStyle);
    return program.host.GrabScreen(at.x(), at.y(), program.scaleWidth, program.scaleHeight);
}

// Clears the persistent image and copies the screen block into it at (0, 0), ScaleWidth x
// ScaleHeight as far as both images reach, a row at a time, each row going out at once to the
// backdrop and the screen.
void CopyDesktopRows(plat::FormSurface& field, QImage& backdrop, double W, double H, const QImage& shot,
                     int scaleWidth, int scaleHeight)
{
    QImage& img = field.Persistent();
    const int w = shot.isNull() ? 0 : std::min({scaleWidth, shot.width(), img.width()});
    const int h = shot.isNull() ? 0 : std::min({scaleHeight, shot.height(), img.height()});
    const QRgb black = plat::ToQRgb(field.BackColor());
    RowsOut out(field, backdrop, W, H);
    uchar* bits = img.bits();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * img.bytesPerLine());
        const int copied = y < h ? w : 0;
        if (copied > 0) {
            const QRgb* from = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            plat::CopyOpaque(row, from, copied);
        }
        std::fill(row + copied, row + img.width(), black);
        out.Row(y, row);
    }
}

}  // namespace

QPoint CapturePosition(int leftTwips, int topTwips, int windowStyle)
{
    // The allowance for the left frame (3 pixels) and for frame, title bar and menu bar above
    // the client area (50 pixels with the XP-style frame, 40 with the old one).
    const int above = windowStyle == 0 ? 50 : 40;
    return QPoint(plat::TwipsToPixels(leftTwips) + 3, plat::TwipsToPixels(topTwips) + above);
}

void PaintBackground(state::Program& program)
{
    plat::FormSurface& field = program.field;
    field.SetAutoRedraw(true);
    field.SetBackColor(0);
    game::EnsureBackdrop(program);
    const double W = state::kSeaWidth * program.settings.displayScale;
    const double H = state::kFieldHeight * program.settings.displayScale;

    if (program.settings.background.Transparent()) {
        // Cleared as the desktop is copied in, after the window was hidden for the copy.
        const QImage shot = GrabDesktop(program);
        field.SetAutoRedraw(false);
        CopyDesktopRows(field, program.sprites.backdrop, W, H, shot, program.scaleWidth, program.scaleHeight);
    } else {
        // Cleared, painted, copied into the backdrop and shown in one pass over the rows.
        PaintRows(field, program.sprites.backdrop, W, H, PaintGradient(program, field.Persistent()));
        field.SetAutoRedraw(false);
    }

    // Back to direct drawing: the window shows the persistent image, and is visible.
    if (program.SetWindowVisible)
        program.SetWindowVisible(true);
}

void RepaintAtScale(state::Program& program)
{
    const double scale = program.settings.displayScale;
    program.sprites.backdrop = QImage();  // made anew at this scale by the paint
    PaintBackground(program);
    plat::BitBlt(program.sprites.backdrop, 0, 0, state::kSeaWidth * scale, state::kFieldHeight * scale,
                 program.field.Screen(), 0, 0, plat::Rop::Copy);
}

}  // namespace background
