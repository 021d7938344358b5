// The background painter on the scripted host: pixel tables of the gradients at their edges,
// black modes, the transparent mode's copy of the desktop, and the backdrop.
#include "background/Background.h"
#include "platform/Image.h"
#include "platform/ScriptedHost.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kLeft = 0xFFFF00;   // the default colours
constexpr uint32_t kRight = 0xFF0000;
// With the colours in the 0x00BBGGRR form, blue is 0xFF in both and red 0 in both, so only green
// differs; its 127.5 goes to 128, the even neighbour, as HalvesGoToTheEvenNeighbour checks.
constexpr uint32_t kMean = 0xFF8000;   // their channel-wise mean, green 127.5 -> 128

// A program on the scripted host set up as the painter reads it: the field at 650 x 450 times the
// scale, the client area 640 times the scale wide and scaleHeight high, and the background taken
// from a settings-file number. Each call to SetWindowVisible is appended to visible, in order.
struct Painter {
    explicit Painter(double scale, int scaleHeight = 420, int mode = 0) : program(host)
    {
        program.settings.displayScale = scale;
        program.settings.background = *state::BackgroundMode::FromFileNumber(mode);
        // At scale 1.5 this is 975 x 675; at 0.5 it is 325 x 225.
        program.field.Resize(int(650 * scale), int(450 * scale));
        program.scaleWidth = int(640 * scale);
        program.scaleHeight = scaleHeight;
        // The hook holds this Painter's address, so a Painter must stay where it was made and is
        // never copied or moved.
        program.SetWindowVisible = [this](bool on) { visible.push_back(on); };
    }
    // Pixel reads the persistent image, Shown the screen image and Backdrop the sprite store's
    // backdrop, all in the settings' colour form, so they compare directly with kLeft, kRight and
    // kMean.
    uint32_t Pixel(int x, int y) { return plat::FromQRgb(program.field.Persistent().pixel(x, y)); }
    uint32_t Shown(int x, int y) { return plat::FromQRgb(program.field.Screen().pixel(x, y)); }
    uint32_t Backdrop(int x, int y) { return plat::FromQRgb(program.sprites.backdrop.pixel(x, y)); }

    // The host is declared before the program so that it is built first: the program's constructor
    // keeps a reference to it.
    plat::ScriptedHost host;
    state::Program program;
    std::vector<bool> visible;
};

struct PixelCase {
    const char* what;
    int mode;
    double scale;
    // The client area's height in pixels, which bounds the rows that modes 4 and 6 paint.
    int scaleHeight;  // S
    int x, y;
    uint32_t expected;
};

// Each case paints a fresh Painter. Mode 3's quarter column 160 lies 160 from the centre column
// 320, a weight of 160/320, so it takes the mean. At scale 2 mode 5's last outline, i = 640, has
// left and right at 1280 - 640 = 640 and top and bottom at 640/320*225 = 450: a single point.
TEST(PaintBackground, GradientPixelsAtTheEdges)
{
    const PixelCase cases[] = {
        {"mode 0 column 0 is RightColor", 0, 1, 420, 0, 10, kRight},
        {"mode 0 column W is LeftColor", 0, 1, 420, 640, 10, kLeft},
        {"mode 0 middle column is the mean", 0, 1, 420, 320, 200, kMean},
        {"mode 0 lines reach row H-1 at scale 2", 0, 2, 860, 0, 899, kRight},
        {"mode 0 column W at scale 0.5", 0, 0.5, 200, 320, 5, kLeft},
        {"mode 3 column 0 is RightColor", 3, 1, 420, 0, 100, kRight},
        {"mode 3 column 320 is LeftColor", 3, 1, 420, 320, 100, kLeft},
        {"mode 3 column 640 is RightColor", 3, 1, 420, 640, 100, kRight},
        {"mode 3 quarter column is the mean", 3, 1, 420, 160, 100, kMean},
        {"mode 4 row 0 is LeftColor", 4, 1, 420, 5, 0, kLeft},
        {"mode 4 row S is RightColor", 4, 1, 420, 5, 420, kRight},
        {"mode 4 lines run to W, not the client width", 4, 1, 420, 640, 0, kLeft},
        {"mode 4 rows below S stay black", 4, 1, 420, 5, 421, 0},
        {"mode 4 with S 0 draws its one line black", 4, 1, 0, 5, 0, 0},
        {"mode 5 border is RightColor", 5, 2, 860, 0, 0, kRight},
        {"mode 5 right edge of the border", 5, 2, 860, 1280, 450, kRight},
        {"mode 5 last rectangle is the point (640, 450)", 5, 2, 860, 640, 450, kLeft},
        {"mode 5 halfway rectangle's left edge", 5, 2, 860, 320, 450, kMean},
        {"mode 6 middle row is LeftColor", 6, 1, 420, 100, 210, kLeft},
        {"mode 6 top row is the mean", 6, 1, 420, 100, 0, kMean},
        {"mode 6 bottom row S is the mean", 6, 1, 420, 100, 420, kMean},
        {"mode 6 middle row at scale 1.5", 6, 1.5, 640, 900, 320, kLeft},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Painter p(c.scale, c.scaleHeight, c.mode);
        background::PaintBackground(p.program);
        EXPECT_EQ(p.Pixel(c.x, c.y), c.expected) << std::hex << p.Pixel(c.x, c.y);
        EXPECT_EQ(p.Shown(c.x, c.y), c.expected) << "the window shows the painted image";
        // The backdrop holds only the W x H block. At scale 1, column 640 is not below W = 640, so
        // the case for that column skips the backdrop check.
        const int W = int(640 * c.scale), H = int(450 * c.scale);
        if (c.x < W && c.y < H)
            EXPECT_EQ(p.Backdrop(c.x, c.y), c.expected) << "the backdrop holds the play-field block";
    }
}

TEST(PaintBackground, CoversThePixelsOfThePlatformsLinesAndOutlines)
{
    // With both colours the same, every mode paints its shapes in one colour: the pixels must be
    // those of the platform's own lines and outlines (rounded ends, both ends included).
    const uint32_t c = 0x3366CC;
    for (double scale : {0.5, 1.5}) {
        for (int mode : {0, 3, 4, 5, 6}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " mode " << mode);
            Painter p(scale, int(430 * scale) + 1, mode);
            p.program.settings.leftColor = c;
            p.program.settings.rightColor = c;
            background::PaintBackground(p.program);

            QImage ref = plat::NewImage(p.program.field.Width(), p.program.field.Height(), 0);
            // Mode 5's top inset grows 225 for every 320 of i, so at i = M the outline is the
            // point (W/2, H/2) at every scale. For example, at scale 0.5 that is (160, 112.5).
            const double W = 640 * scale, H = 450 * scale, M = 320 * scale, S = p.program.scaleHeight;
            if (mode == 0 || mode == 3)
                for (int x = 0; x <= W; ++x) plat::DrawLine(ref, x, 0, x, H, c);
            if (mode == 4 || mode == 6)
                for (int y = 0; y <= S; ++y) plat::DrawLine(ref, 0, y, W, y, c);
            if (mode == 5)
                for (int i = 0; i <= M; ++i)
                    plat::DrawRectOutline(ref, i, i / 320.0 * 225, W - i, H - i / 320.0 * 225, c);
            // The whole image is compared, so any pixel set outside the expected shapes fails the
            // test too.
            EXPECT_TRUE(p.program.field.Persistent() == ref);
        }
    }
}

TEST(PaintBackground, RowByRowGivesTheImagesOfLineByLineDrawing)
{
    // Two colours far apart, so neighbouring lines differ and every overlap shows which line came
    // last: the field, the screen and the backdrop must be those of clearing, drawing each line or
    // outline in order, copying the block and refreshing. The colour of each line is worked out
    // here from the mode table.
    const uint32_t L = 0x10E0F0, R = 0xF02008;
    // nearbyint rounds halves to even under the default rounding mode, the same rule the painter's
    // colours follow.
    auto nearest = [](double v) { return int(std::nearbyint(v)); };
    // mix weights each channel w/divisor towards R and the rest towards L: w = 0 gives L and w =
    // divisor gives R. Mode 0 passes W - x, so column 0 is R and column W is L.
    auto mix = [&](double w, double divisor) {
        uint32_t c = 0;
        for (int shift : {0, 8, 16}) {
            const double r = (R >> shift) & 0xFF, l = (L >> shift) & 0xFF;
            c |= uint32_t(nearest(w / divisor * r + (divisor - w) / divisor * l)) << shift;
        }
        return c;
    };
    for (double scale : {0.5, 1.0, 1.5, 2.0}) {
        for (int mode : {0, 3, 4, 5, 6}) {
            // The second S is always taller than the field's 450 * scale rows, so modes 4 and 6
            // are also compared when their rows run past the field.
            for (int S : {int(430 * scale) + 1, int(470 * scale)}) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " mode " << mode << " S " << S);
                Painter p(scale, S, mode);
                p.program.settings.leftColor = L;
                p.program.settings.rightColor = R;
                background::PaintBackground(p.program);

                QImage ref = plat::NewImage(p.program.field.Width(), p.program.field.Height(), 0);
                const double W = 640 * scale, H = 450 * scale, M = 320 * scale;
                if (mode == 0)
                    for (int x = 0; x <= W; ++x) plat::DrawLine(ref, x, 0, x, H, mix(W - x, W));
                if (mode == 3)
                    for (int x = 0; x <= W; ++x) plat::DrawLine(ref, x, 0, x, H, mix(std::abs(M - x), M));
                if (mode == 4)
                    for (int y = 0; y <= S; ++y) plat::DrawLine(ref, 0, y, W, y, mix(y, S));
                if (mode == 6)
                    for (int y = 0; y <= S; ++y) plat::DrawLine(ref, 0, y, W, y, mix(std::abs(S / 2.0 - y), S));
                if (mode == 5)
                    for (int i = 0; i <= M; ++i) {
                        // Edge by edge, so that the last outline, a single point, is drawn too.
                        const int l = i, t = nearest(i / 320.0 * 225), r = nearest(W - i), b = nearest(H - i / 320.0 * 225);
                        const uint32_t c = mix(std::abs(M - i), M);
                        // Each edge is filled r - l + 1 or b - t + 1 pixels long, so both ends are
                        // included, as in the platform's outlines.
                        plat::FillRect(ref, l, t, r - l + 1, 1, c);
                        plat::FillRect(ref, l, b, r - l + 1, 1, c);
                        plat::FillRect(ref, l, t, 1, b - t + 1, c);
                        plat::FillRect(ref, r, t, 1, b - t + 1, c);
                    }
                // ASSERT stops at the first failing combination of scale, mode and S, instead of
                // reporting every later one.
                ASSERT_TRUE(p.program.field.Persistent() == ref);
                ASSERT_TRUE(p.program.field.Screen() == ref);
                const QImage& backdrop = p.program.sprites.backdrop;
                // At scale 1.5 this block is 960 x 675.
                ASSERT_TRUE(backdrop.copy(0, 0, int(W), int(H)) == ref.copy(0, 0, int(W), int(H)));
            }
        }
    }
}

TEST(PaintBackground, HalvesGoToTheEvenNeighbour)
{
    // Mode 0 at scale 1, column 320 takes half of each colour: red (2 + 3) / 2 = 2.5 -> 2,
    // green (3 + 4) / 2 = 3.5 -> 4, blue (5 + 6) / 2 = 5.5 -> 6.
    Painter p(1);
    // In the 0x00BBGGRR form this is red 2, green 3 and blue 5; the right colour is red 3, green 4
    // and blue 6.
    p.program.settings.leftColor = 0x050302;
    p.program.settings.rightColor = 0x060403;
    background::PaintBackground(p.program);
    EXPECT_EQ(p.Pixel(320, 0), 0x060402u);
}

TEST(PaintBackground, BlackModesClearEverything)
{
    // File number 2 is Black. Under FromFileNumber, -3 is GradientDown toggled and -1 is Black
    // toggled. A toggled picture other than GradientAcross shows black.
    for (int mode : {2, -3, -1}) {
        SCOPED_TRACE(mode);
        Painter p(1);
        background::PaintBackground(p.program);  // a gradient first, so the clearing shows
        ASSERT_NE(p.Pixel(10, 10), 0u);
        p.program.settings.background = *state::BackgroundMode::FromFileNumber(mode);
        background::PaintBackground(p.program);
        for (const QImage* img : {&p.program.field.Persistent(), &p.program.field.Screen(), &p.program.sprites.backdrop}) {
            QImage black = plat::NewImage(img->width(), img->height(), 0);
            EXPECT_TRUE(*img == black);
        }
        // A black mode never copies the desktop.
        EXPECT_TRUE(p.host.grabs.empty());
    }
}

TEST(PaintBackground, LeavesTheWindowVisibleAndDrawingDirectly)
{
    // These are a gradient, the transparent mode (file number 1, GradientAcross toggled) and
    // black. Every mode must end with drawing directly and with the window shown.
    for (int mode : {0, 1, 2}) {
        Painter p(1, 420, mode);
        background::PaintBackground(p.program);
        EXPECT_FALSE(p.program.field.AutoRedraw());
        ASSERT_FALSE(p.visible.empty());
        EXPECT_TRUE(p.visible.back());
    }
}

// The desktop: every pixel tells its own place, so a copy shows where it came from.
QImage Desktop()
{
    // Each pixel is x | y << 12. Since x < 1600 < 4096, no two pixels are the same, so a copied
    // pixel tells the place it came from.
    QImage img(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, plat::ToQRgb(uint32_t(x) | (uint32_t(y) << 12)));
    return img;
}

TEST(PaintBackground, TransparentModeCopiesTheDesktopBehindTheClientArea)
{
    struct Case {
        int windowStyle;
        QPoint from;
    } cases[] = {{0, {103, 250}}, {1, {103, 240}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowStyle);
        // Mode 1 is the transparent background, and the client area is 396 rows high.
        Painter p(1, 396, 1);
        p.host.screen = Desktop();
        p.program.settings.windowStyle = c.windowStyle;
        p.program.windowLeft = 1500;
        p.program.windowTop = 3000;
        p.program.scaleWidth = 640;
        bool hiddenWhilePumping = false;
        // The host runs OnPump when it pumps events. The hook records whether the window's last
        // visibility call at that moment was a hide.
        p.host.OnPump = [&] { hiddenWhilePumping = !p.visible.empty() && !p.visible.back(); };

        background::PaintBackground(p.program);

        ASSERT_EQ(p.host.grabs.size(), 1u);
        EXPECT_EQ(p.host.grabs[0], QRect(c.from, QSize(640, 396)));
        EXPECT_TRUE(hiddenWhilePumping) << "the windows behind repaint while the main window is hidden";
        // The window is hidden exactly once for the copy and shown exactly once after it.
        EXPECT_EQ(p.visible, (std::vector<bool>{false, true}));
        auto at = [&](int x, int y) { return uint32_t(c.from.x() + x) | (uint32_t(c.from.y() + y) << 12); };
        EXPECT_EQ(p.Pixel(0, 0), at(0, 0));
        EXPECT_EQ(p.Pixel(639, 395), at(639, 395));
        EXPECT_EQ(p.Shown(17, 33), at(17, 33));
        EXPECT_EQ(p.Backdrop(17, 33), at(17, 33));
        // The block is 450 rows high but the copy is only the client area's 396, so row 396 and
        // the rows below it are never written.
        EXPECT_EQ(p.Pixel(10, 396), 0u) << "below the client area the block stays black";
        EXPECT_EQ(p.Backdrop(10, 449), 0u);
    }
}

TEST(PaintBackground, AnyStyleButXpIsTheOldFrame)
{
    // CapturePosition gives the style 0 frame only to windowStyle 0. Style 7, like any other
    // value, takes the old frame's offset.
    EXPECT_EQ(background::CapturePosition(1500, 3000, 7), QPoint(103, 240));
    EXPECT_EQ(background::CapturePosition(0, 0, 0), QPoint(3, 50));
}

TEST(PaintBackground, UnreadableDesktopLeavesTheBlockBlack)
{
    // A gradient is painted first, so a transparent paint that left the block untouched would show
    // as non-black.
    Painter p(1, 396, 0);
    background::PaintBackground(p.program);
    p.program.settings.background = *state::BackgroundMode::FromFileNumber(1);  // the scripted screen is empty: nothing to copy
    background::PaintBackground(p.program);
    // The first paint, mode 0, copies nothing, so this single grab is the transparent paint's
    // attempt.
    EXPECT_EQ(p.host.grabs.size(), 1u);
    EXPECT_EQ(p.Pixel(0, 0), 0u);
    EXPECT_EQ(p.Backdrop(0, 0), 0u);
    // Even with nothing to copy, the window ends up shown.
    EXPECT_TRUE(p.visible.back());
}

}  // namespace
