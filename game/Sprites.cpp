#include "game/Sprites.h"

#include "game/Game.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <QDir>

namespace game {

namespace {

QRect SquareAt(double x, double y, int d)
{
    return QRect(plat::RoundHalfEven(x), plat::RoundHalfEven(y), d, d);
}

constexpr QRgb kOpaque = 0xFF000000u;

// Row pointers into an RGB32 image from a corner, fetched once per transfer.
struct Rows {
    Rows(QImage& img, int x, int y)
        : base(reinterpret_cast<uchar*>(img.bits()) + qsizetype(y) * img.bytesPerLine() + x * 4),
          stride(img.bytesPerLine()) {}
    QRgb* Row(int row) const { return reinterpret_cast<QRgb*>(base + row * stride); }
    uchar* base;
    qsizetype stride;
};
struct ConstRows {
    ConstRows(const QImage& img, int x, int y)
        : base(img.constBits() + qsizetype(y) * img.bytesPerLine() + x * 4), stride(img.bytesPerLine()) {}
    const QRgb* Row(int row) const { return reinterpret_cast<const QRgb*>(base + row * stride); }
    const uchar* base;
    qsizetype stride;
};

// The square (x, y, d) when it lies whole inside the screen, the background buffer at the same
// place and the sprite box; such a square needs no clipping, which the transfers below use to
// do their work in one sweep. Otherwise an empty rectangle.
QRect Unclipped(const QImage& screen, const QImage& background, double x, double y, int d)
{
    const QRect r = SquareAt(x, y, d);
    if (d <= 0 || kSpriteOrigin + d > kSpriteBoxSide || !screen.rect().contains(r) ||
        (!background.isNull() && !background.rect().contains(r)))
        return QRect();
    return r;
}

// Loads a sprite file into the scratch box (the picture at its top-left corner, black
// elsewhere) and ORs its top-left square of side 1.5 x size into a box at (100, 100).
bool LoadSpriteInto(state::Program& program, QImage& box, const QString& name, double size,
                    QString* error)
{
    const QString path = SpriteFilePath(program, name, size);
    const QImage picture = plat::LoadImageFile(path);
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("画像ファイル %1 を読み込めません。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QImage& scratch = program.sprites.scratch;
    scratch.fill(Qt::black);
    plat::BitBlt(scratch, 0, 0, picture.width(), picture.height(), picture, 0, 0, plat::Rop::Copy);
    const double side = 1.5 * size;
    plat::BitBlt(box, kSpriteOrigin, kSpriteOrigin, side, side, scratch, 0, 0, plat::Rop::Paint);
    return true;
}

}  // namespace

QString SpriteFilePath(const state::Program& program, const QString& name, double size)
{
    return program.DataDir + program.settings.FontSubdir + name +
           QString::number(plat::RoundHalfEven(size)) + QStringLiteral(".GIF");
}

int ShipSquare(double shipSize) { return plat::RoundHalfEven(1.6 * shipSize); }

QString ShipCharacter(double baseShipSize)
{
    // The game modes give 8, 16 or 24; anything else takes the nearest of the three.
    if (baseShipSize < 12)
        return QStringLiteral("舟");
    if (baseShipSize < 20)
        return QStringLiteral("船");
    return QStringLiteral("艦");
}

void EnsureSpriteStore(state::Program& program)
{
    state::SpriteStore& s = program.sprites;
    if (s.loaded)
        return;
    s.ship = plat::NewImage(kSpriteBoxSide, kSpriteBoxSide, 0);
    for (QImage& box : s.glyphs)
        box = plat::NewImage(kSpriteBoxSide, kSpriteBoxSide, 0);
    s.scratch = plat::NewImage(kSpriteBoxSide, kSpriteBoxSide, 0);
    const double scale = program.settings.DisplayScale;
    s.backdrop = plat::NewImage(plat::RoundHalfEven(650 * scale), plat::RoundHalfEven(450 * scale), 0);
    s.loaded = true;
}

bool LoadSprites(state::Program& program, QString* error)
{
    EnsureSpriteStore(program);
    state::SpriteStore& s = program.sprites;
    const state::Settings& set = program.settings;
    const int glyphs = std::min(program.lists.GlyphCount, kMaxLoadedGlyphs);
    for (int i = 1; i <= glyphs && i < program.lists.GlyphNames.size(); ++i) {
        s.glyphs[i].fill(Qt::black);
        if (!LoadSpriteInto(program, s.glyphs[i], program.lists.GlyphNames[i], set.GlyphSize, error))
            return false;
    }
    s.ship.fill(Qt::black);
    const QString ship = ShipCharacter(set.ShipSize / set.DisplayScale);
    return LoadSpriteInto(program, s.ship, ship, set.ShipSize, error);
}

void DrawSprite(plat::FormSurface& field, const QImage& box, double x, double y, double d)
{
    QImage& screen = field.Screen();
    const int side = plat::RoundHalfEven(d);
    const QRect r = Unclipped(screen, QImage(), x, y, side);
    if (r.isEmpty() || box.size() != QSize(kSpriteBoxSide, kSpriteBoxSide)) {
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
    } else {
        // The same as the SRCPAINT transfer, without its clipping.
        Rows out(screen, r.x(), r.y());
        ConstRows s(box, kSpriteOrigin, kSpriteOrigin);
        for (int row = 0; row < side; ++row) {
            QRgb* __restrict o = out.Row(row);
            const QRgb* __restrict sp = s.Row(row);
            for (int i = 0; i < side; ++i)
                o[i] = o[i] | sp[i] | kOpaque;
        }
    }
    field.Changed(SquareAt(x, y, side));
}

void EraseObstacle(plat::FormSurface& field, const QImage& box, const QImage& background,
                   double x, double y, double d)
{
    QImage& screen = field.Screen();
    const int side = plat::RoundHalfEven(d);
    const QRect r = Unclipped(screen, background, x, y, side);
    if (r.isEmpty() || background.isNull() || box.size() != QSize(kSpriteBoxSide, kSpriteBoxSide)) {
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
        plat::BitBlt(screen, x, y, d, d, background, x, y, plat::Rop::Paint);
    } else {
        // The three transfers in one sweep: (screen OR sprite) XOR sprite clears the sprite's
        // bits, that is screen AND NOT sprite; then the background is ORed back in.
        Rows out(screen, r.x(), r.y());
        ConstRows s(box, kSpriteOrigin, kSpriteOrigin);
        ConstRows b(background, r.x(), r.y());
        for (int row = 0; row < side; ++row) {
            QRgb* __restrict o = out.Row(row);
            const QRgb* __restrict sp = s.Row(row);
            const QRgb* __restrict bp = b.Row(row);
            for (int i = 0; i < side; ++i)
                o[i] = (o[i] & ~sp[i] & 0x00FFFFFFu) | bp[i] | kOpaque;
        }
    }
    field.Changed(SquareAt(x, y, side));
}

void EraseShip(plat::FormSurface& field, const QImage& shipBox, const QImage& background,
               double x, double y, double w)
{
    QImage& screen = field.Screen();
    plat::BitBlt(screen, x, y, w, w, shipBox, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
    plat::BitBlt(screen, x, y, w, w, background, x, y, plat::Rop::Paint);
    field.Changed(SquareAt(x, y, plat::RoundHalfEven(w)));
}

}  // namespace game
