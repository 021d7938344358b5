#include "GameFixture.h"
#include "game/DataFiles.h"
#include "game/SpriteFiles.h"
#include "game/GameRun.h"
#include "game/FrameView.h"
#include "platform/Image.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>

using namespace gametest;

namespace {

// A bright, uneven background: every pixel different, many bits set.
QImage Background(int w, int h)
{
    QImage img = plat::NewImage(w, h, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
    return img;
}

// A sprite box with a glyph-like pattern at (100, 100) and black elsewhere.
QImage SpriteBox(int side, uint32_t bgr)
{
    QImage box = plat::NewImage(plat::kSpriteBoxSide, plat::kSpriteBoxSide, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x * 3 + y * 5) % 7 < 3)
                box.setPixel(100 + x, 100 + y, plat::ToQRgb(bgr));
    return box;
}

struct Field {
    Field() : field(200, 150)
    {
        background = Background(200, 150);
        plat::BitBlt(field.Persistent(), 0, 0, 200, 150, background, 0, 0, plat::Rop::Copy);
        field.Refresh();
        field.OnChanged = [this](const QRect& r) { changed << r; };
    }
    plat::FormSurface field;
    QImage background;
    QList<QRect> changed;
};

}  // namespace

TEST(RasterScheme, ObstacleErasedWhereNeverDrawnLeavesTheBackground)
{
    Field f;
    const QImage box = SpriteBox(24, 0x40C0FF);
    f.field.Sprites().Erase(box, f.background, 30.5, 40, 24);  // 30.5 rounds to 30
    EXPECT_EQ(f.field.Screen(), f.background);
    EXPECT_EQ(f.changed, QList<QRect>{QRect(30, 40, 24, 24)});
}

TEST(RasterScheme, DrawnSpritesAreErasedExactly)
{
    Field f;
    const QImage glyph = SpriteBox(24, 0x40C0FF);
    const QImage ship = SpriteBox(26, 0xFFFF60);
    f.field.Sprites().Draw(glyph, 50, 60, 24);
    f.field.Sprites().Draw(ship, 10, 10, 26);
    // Drawn pixels are the OR of background and sprite; untouched pixels stay.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(f.field.Screen().pixel(50 + x, 60 + y),
                      f.background.pixel(50 + x, 60 + y) | glyph.pixel(100 + x, 100 + y));
    EXPECT_NE(f.field.Screen(), f.background);
    f.field.Sprites().Erase(glyph, f.background, 50, 60, 24);
    f.field.Sprites().EraseDrawn(ship, f.background, 10, 10, 26);
    EXPECT_EQ(f.field.Screen(), f.background);
}

TEST(RasterScheme, ShipErasedWhereNeverDrawnLeavesItsMark)
{
    // Part of the scheme: the first frame's repaint removes this mark.
    Field f;
    const QImage ship = SpriteBox(26, 0xFFFF60);
    f.field.Sprites().EraseDrawn(ship, f.background, 10, 10, 26);
    EXPECT_EQ(f.field.Screen().pixel(10, 10), f.background.pixel(10, 10) | ship.pixel(100, 100));
    f.field.Refresh();
    EXPECT_EQ(f.field.Screen(), f.background);
}

TEST(Sprites, ShipCharacterAndFileNames)
{
    struct Case {
        double scale, shipBase;
        QString file;
        int square;
    } cases[] = {
        {1, 8, u"舟8.GIF"_qs, 13},     // 12.8
        {1.5, 16, u"船24.GIF"_qs, 38},  // 38.4
        {2, 24, u"艦48.GIF"_qs, 77},    // 76.8
        {0.5, 8, u"舟4.GIF"_qs, 6},     // 6.4
        {0.5, 24, u"艦12.GIF"_qs, 19},  // 19.2
    };
    for (const Case& c : cases) {
        TestProgram t;
        t.SetScale(c.scale, 16, c.shipBase);
        const double ship = t.program.settings.ShipSize();
        const QString name = game::ShipCharacter(ship / c.scale);
        EXPECT_EQ(game::SpriteFilePath(t.program, name, ship),
                  t.program.dataDir + u"FontData/"_qs + c.file);
        EXPECT_EQ(game::ShipSquare(ship), c.square);
    }
}

TEST(Sprites, LoadedIntoTheirBoxesAtTheSizeOfTheMode)
{
    // Scale 1.5 with base sizes 16: "船24.GIF", glyphs 24 pixels in squares of 36.
    // Scale 0.5 in the smallest glyph mode: glyph files ...4.GIF in squares of 6.
    struct Case {
        double scale, glyphBase, shipBase;
    } cases[] = {{1.5, 16, 16}, {0.5, 8, 16}, {2, 48, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        TestProgram t;
        t.SetScale(c.scale, c.glyphBase, c.shipBase);
        game::ResetDataLists(t.program.lists);
        QString error;
        ASSERT_TRUE(game::LoadGlyphList(t.program, &error));
        ASSERT_TRUE(game::LoadSprites(t.program, &error)) << error.toStdString();
        const state::SpriteStore& s = t.program.sprites;
        EXPECT_EQ(s.backdrop.size(), QSize(int(650 * c.scale), int(450 * c.scale)));
        auto inside = [](const QImage& box, int side) {
            int lit = 0, outside = 0;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 400; ++x) {
                    const bool in = x >= 100 && y >= 100 && x < 100 + side && y < 100 + side;
                    if ((box.pixel(x, y) & 0xFFFFFF) != 0)
                        (in ? lit : outside)++;
                }
            return std::pair(lit, outside);
        };
        const int g = int(1.5 * t.program.settings.GlyphSize());
        for (size_t i = 0; i < size_t(t.program.lists.glyphNames.size()); ++i) {
            auto [lit, outside] = inside(s.glyphs[i], g);
            EXPECT_GT(lit, 0) << i;
            EXPECT_EQ(outside, 0) << i;
        }
        auto [lit, outside] = inside(s.ship, int(1.5 * t.program.settings.ShipSize()));
        EXPECT_GT(lit, 0);
        EXPECT_EQ(outside, 0);
    }
}

TEST(Sprites, MissingFileIsNamed)
{
    DataCopy data;
    QFile::remove(data.Path() + u"FontData/鮫16.GIF"_qs);
    TestProgram t(data.Path());
    game::ResetDataLists(t.program.lists);
    QString error;
    ASSERT_TRUE(game::LoadGlyphList(t.program, &error));
    EXPECT_FALSE(game::LoadSprites(t.program, &error));
    EXPECT_TRUE(error.contains(u"鮫16.GIF"_qs)) << error.toStdString();
}

namespace {

// A sprite box for the comparisons: ink of many shapes at (100, 100): single pixels, runs with
// gaps narrower and wider than any joining, full rows, ink on the square's last row and column,
// and in half the boxes ink beyond the square that the transfers must leave alone.
QImage RandomSpriteBox(std::mt19937& rng, int side)
{
    QImage box = plat::NewImage(plat::kSpriteBoxSide, plat::kSpriteBoxSide, 0);
    const int kind = int(rng() % 5);
    const int extent = side + (rng() % 2 ? 3 : 0);
    for (int y = 0; y < extent && 100 + y < 400; ++y)
        for (int x = 0; x < extent && 100 + x < 400; ++x) {
            bool ink = false;
            switch (kind) {
            case 0: ink = rng() % 5 == 0; break;                      // scattered pixels
            case 1: ink = (x / (1 + y % 20)) % 3 == 0; break;         // runs with gaps of 2 to 40 pixels
            case 2: ink = y % 4 == 0 || x == side - 1; break;         // whole rows, the last column
            case 3: ink = (x - side / 2) * (x - side / 2) + (y - side / 2) * (y - side / 2) < side * side / 5; break;
            case 4: ink = false; break;                                // all black
            }
            if (ink)
                box.setPixel(100 + x, 100 + y, 0xFF000000u | (rng() & 0xFFFFFFu));
        }
    return box;
}

// Two fields over the same background, one drawn with the plain transfers.
struct Pair {
    Pair(int w, int h) : plain(w, h), fast(w, h)
    {
        background = Background(w, h);
        for (plat::FormSurface* f : {&plain, &fast}) {
            plat::BitBlt(f->Persistent(), 0, 0, w, h, background, 0, 0, plat::Rop::Copy);
            f->Refresh();
            f->OnChanged = [this, f](const QRect& r) { (f == &plain ? plainChanged : fastChanged) |= r; };
        }
        plain.Sprites().SetPlainTransfers(true);  // the reference
    }
    // Runs a transfer on both; true when the fast one reported every pixel it changed.
    template <typename Transfer>
    bool Both(Transfer t)
    {
        t(plain);
        const QImage before = fast.Screen().copy();
        fastChanged = QRegion();
        t(fast);
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != fast.Screen().pixel(x, y) && !fastChanged.contains(QPoint(x, y)))
                    return false;
        return true;
    }
    plat::FormSurface plain, fast;
    QImage background;
    QRegion plainChanged, fastChanged;
};

}  // namespace

TEST(RasterScheme, InkedTransfersGiveTheScreenOfThePlainOnes)
{
    // Many sprites drawn, erased and erased where they never were, overlapping one another, at
    // whole and half positions inside and across every edge; between them the screen is written
    // from outside (repaints, a cleared spot, a new background), which the fast erases must see.
    std::mt19937 rng(11);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Pair p(160, 120);
        std::vector<QImage> boxes;
        std::vector<int> sides;
        for (int i = 0; i < 6; ++i) {
            sides.push_back(1 + int(rng() % 60));
            boxes.push_back(RandomSpriteBox(rng, sides.back()));
        }
        for (int step = 0; step < 400; ++step) {
            const int k = int(rng() % boxes.size());
            const double d = sides[k] + (rng() % 2 ? 0.5 : 0.0);
            const double x = double(int(rng() % 240) - 60) + (rng() % 2) * 0.5;
            const double y = double(int(rng() % 200) - 60) + (rng() % 2) * 0.5;
            const int what = int(rng() % 100);
            bool reported = true;
            if (what < 40)
                reported = p.Both([&](plat::FormSurface& f) { f.Sprites().Draw(boxes[k], x, y, d); });
            else if (what < 75)
                reported = p.Both([&](plat::FormSurface& f) { f.Sprites().Erase(boxes[k], p.background, x, y, d); });
            else if (what < 95)
                reported = p.Both([&](plat::FormSurface& f) { f.Sprites().EraseDrawn(boxes[k], p.background, x, y, d); });
            else if (what < 97)
                p.Both([](plat::FormSurface& f) { f.Refresh(); });
            else if (what < 98)
                p.Both([&](plat::FormSurface& f) { plat::FillRect(f.Screen(), int(x), int(y), 9, 9, 0); });
            else if (what < 99)
                p.Both([&](plat::FormSurface& f) { plat::DrawLine(f.Screen(), 0, y, 160, y, 0x010101); });
            else
                p.background.setPixel(int(rng() % 160), int(rng() % 120), 0xFFFFFFFFu);
            ASSERT_EQ(p.fast.Screen(), p.plain.Screen()) << "step " << step << " kind " << what;
            // The view repaints what a transfer reports: every pixel it changed.
            ASSERT_TRUE(reported) << "step " << step;
        }
    }
}

TEST(RasterScheme, TransfersKeptForOneFrameGiveTheScreenOfThePlainOnes)
{
    // Frames of up to 80 transfers kept together and run at the frame's end, band by band:
    // overlapping sprites in every order, sprites too large for their box (run at once, after
    // what was kept), a box measured for the first time inside the frame, and outside writes
    // between frames that the next frame's erases must see.
    std::mt19937 rng(23);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Pair p(300, 260);
        std::vector<QImage> boxes;
        std::vector<int> sides;
        for (int i = 0; i < 5; ++i) {
            sides.push_back(1 + int(rng() % 150));
            boxes.push_back(RandomSpriteBox(rng, sides.back()));
        }
        for (int frame = 0; frame < 30; ++frame) {
            if (rng() % 4 == 0)
                boxes[rng() % boxes.size()].setPixel(100, 100, 0xFF000000u | (rng() & 0xFFFFFFu));
            const int transfers = 1 + int(rng() % 80);
            std::vector<std::function<void(plat::FormSurface&)>> steps;
            for (int i = 0; i < transfers; ++i) {
                const int k = int(rng() % boxes.size());
                const double d = rng() % 20 == 0 ? 320 : sides[k] + (rng() % 2 ? 0.5 : 0.0);
                const double x = double(int(rng() % 400) - 80) + (rng() % 2) * 0.5;
                const double y = double(int(rng() % 360) - 80) + (rng() % 2) * 0.5;
                const QImage* box = &boxes[size_t(k)];
                const int what = int(rng() % 3);
                steps.push_back([&p, box, x, y, d, what](plat::FormSurface& f) {
                    if (what == 0)
                        f.Sprites().Draw(*box, x, y, d);
                    else if (what == 1)
                        f.Sprites().Erase(*box, p.background, x, y, d);
                    else
                        f.Sprites().EraseDrawn(*box, p.background, x, y, d);
                });
            }
            const bool reported = p.Both([&](plat::FormSurface& f) {
                const bool together = &f == &p.fast;
                if (together)
                    f.Sprites().BeginBatch();
                for (const auto& step : steps)
                    step(f);
                if (together)
                    f.Sprites().Flush();
            });
            ASSERT_EQ(p.fast.Screen(), p.plain.Screen()) << "frame " << frame;
            ASSERT_TRUE(reported) << "frame " << frame;
            const int spot = int(rng() % 300);
            if (rng() % 3 == 0)
                p.Both([spot](plat::FormSurface& f) { plat::FillRect(f.Screen(), spot, 40, 30, 30, 0); });
            else if (rng() % 3 == 0)
                p.Both([](plat::FormSurface& f) { f.Refresh(); });
        }
    }
}

TEST(RasterScheme, BackgroundSmallerThanTheScreenIsErasedAsThePlainTransfersDo)
{
    // Where the background buffer ends, the plain erase ORs nothing back in.
    std::mt19937 rng(5);
    Pair p(120, 100);
    const QImage small = p.background.copy(0, 0, 90, 70);
    const QImage box = RandomSpriteBox(rng, 40);
    for (QPoint at : {QPoint(10, 10), QPoint(70, 50), QPoint(100, 80), QPoint(-20, 60)}) {
        p.Both([&](plat::FormSurface& f) { f.Sprites().Draw(box, at.x(), at.y(), 40); });
        p.Both([&](plat::FormSurface& f) { f.Sprites().Erase(box, small, at.x() + 3, at.y(), 40); });
        p.Both([&](plat::FormSurface& f) { f.Sprites().EraseDrawn(box, small, at.x(), at.y() + 2, 40); });
        ASSERT_EQ(p.fast.Screen(), p.plain.Screen()) << at.x() << "," << at.y();
    }
}

TEST(RasterScheme, SeededGamesShowTheSameScreenFrameByFrame)
{
    // Whole games in every glyph mode at several scales, one with the plain transfers: after
    // every frame, game over and the next game's set-up included, both screens are the same.
    struct Case {
        double scale, glyphBase, shipBase;
        int frames;
    } cases[] = {{1, 16, 16, 2500}, {2, 48, 24, 900}, {2, 24, 16, 900}, {0.5, 8, 8, 2500}, {1.5, 16, 16, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " glyphs " << c.glyphBase);
        std::array<std::unique_ptr<TestProgram>, 2> t;
        std::array<std::unique_ptr<game::GameRun>, 2> run;
        for (int i = 0; i < 2; ++i) {
            t[i] = std::make_unique<TestProgram>();
            t[i]->SetScale(c.scale, c.glyphBase, c.shipBase);
            t[i]->program.settings.windStrength = 0.5;
            QImage& img = t[i]->program.field.Persistent();
            std::mt19937 rng(3);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    img.setPixel(x, y, 0xFF000000u | (rng() & 0x3F7FFFu));
            t[i]->program.field.Refresh();
            t[i]->program.field.Sprites().SetPlainTransfers(i == 0);
            // Up and down by the clock, so the ship meets obstacles now and then.
            t[i]->host.OnPump = [h = &t[i]->host] {
                h->keys.clear();
                h->Press((h->ticks / 90) % 2 ? plat::vk::Up : plat::vk::Down);
            };
            run[i] = std::make_unique<game::GameRun>(t[i]->program, 77);
            ASSERT_TRUE(run[i]->StartRun());
            ASSERT_TRUE(run[i]->SetUpGame());
        }
        int gamesOver = 0;
        for (int frame = 0; frame < c.frames; ++frame) {
            game::PassResult r[2];
            for (int i = 0; i < 2; ++i) {
                while ((r[i] = run[i]->RunPass()) == game::PassResult::Waited) {
                }
                if (r[i] == game::PassResult::GameOver)
                    ASSERT_TRUE(run[i]->SetUpGame());
            }
            ASSERT_EQ(r[0], r[1]) << "frame " << frame;
            gamesOver += r[0] == game::PassResult::GameOver;
            ASSERT_EQ(t[1]->program.field.Screen(), t[0]->program.field.Screen()) << "frame " << frame;
        }
        EXPECT_GT(int(run[0]->table.rows.size()) + gamesOver, 0);
        RecordProperty("games_over", gamesOver);
    }
}
