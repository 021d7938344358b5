#include "GameFixture.h"
#include "game/DataFiles.h"
#include "game/Game.h"
#include "game/Sprites.h"
#include "platform/Image.h"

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
    QImage box = plat::NewImage(game::kSpriteBoxSide, game::kSpriteBoxSide, 0);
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
        field.onChanged = [this](const QRect& r) { changed << r; };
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
    game::EraseObstacle(f.field, box, f.background, 30.5, 40, 24);  // 30.5 rounds to 30
    EXPECT_EQ(f.field.Screen(), f.background);
    EXPECT_EQ(f.changed, QList<QRect>{QRect(30, 40, 24, 24)});
}

TEST(RasterScheme, DrawnSpritesAreErasedExactly)
{
    Field f;
    const QImage glyph = SpriteBox(24, 0x40C0FF);
    const QImage ship = SpriteBox(26, 0xFFFF60);
    game::DrawSprite(f.field, glyph, 50, 60, 24);
    game::DrawSprite(f.field, ship, 10, 10, 26);
    // Drawn pixels are the OR of background and sprite; untouched pixels stay.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(f.field.Screen().pixel(50 + x, 60 + y),
                      f.background.pixel(50 + x, 60 + y) | glyph.pixel(100 + x, 100 + y));
    EXPECT_NE(f.field.Screen(), f.background);
    game::EraseObstacle(f.field, glyph, f.background, 50, 60, 24);
    game::EraseShip(f.field, ship, f.background, 10, 10, 26);
    EXPECT_EQ(f.field.Screen(), f.background);
}

TEST(RasterScheme, ShipErasedWhereNeverDrawnLeavesItsMark)
{
    // Part of the scheme: the first frame's repaint removes this mark.
    Field f;
    const QImage ship = SpriteBox(26, 0xFFFF60);
    game::EraseShip(f.field, ship, f.background, 10, 10, 26);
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
        const double ship = t.program.settings.ShipSize;
        const QString name = game::ShipCharacter(ship / c.scale);
        EXPECT_EQ(game::SpriteFilePath(t.program, name, ship),
                  t.program.DataDir + u"FontData/"_qs + c.file);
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
        const int g = int(1.5 * t.program.settings.GlyphSize);
        for (int i = 1; i <= t.program.lists.GlyphCount; ++i) {
            auto [lit, outside] = inside(s.glyphs[i], g);
            EXPECT_GT(lit, 0) << i;
            EXPECT_EQ(outside, 0) << i;
        }
        auto [lit, outside] = inside(s.ship, int(1.5 * t.program.settings.ShipSize));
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
