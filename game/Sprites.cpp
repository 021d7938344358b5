#include "game/Sprites.h"

#include "game/Game.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <QDir>
#include <algorithm>
#include <vector>

namespace game {

namespace {

QRect SquareAt(double x, double y, int d)
{
    return QRect(plat::RoundHalfEven(x), plat::RoundHalfEven(y), d, d);
}

constexpr QRgb kOpaque = 0xFF000000u;

// Where a sprite has ink: for each row of the part of its box from (100, 100) on, the runs of
// columns whose colour is not black. Black changes nothing in an OR or an XOR from the sprite,
// so the transfers below touch only these runs. Worked out once per content of a box (when the
// sprite loads, or at its first transfer) and looked up by the box's cache key.
struct Ink {
    qint64 key = 0;
    std::vector<int> rowStart;              // runs of row r: runs[rowStart[r]] .. runs[rowStart[r + 1] - 1]
    std::vector<std::pair<int, int>> runs;  // [first, end) columns, from the sprite's corner
    QRect bounds;                           // every inked pixel, from the sprite's corner
};

constexpr int kInkSide = kSpriteBoxSide - kSpriteOrigin;
// Runs closer than this are joined: black pixels within a cache line (16 pixels) of ink cost
// less than another run, and longer runs suit the vector loop.
constexpr int kJoinGap = 16;

Ink MeasureInk(const QImage& box)
{
    Ink ink;
    ink.key = box.cacheKey();
    ink.rowStart.reserve(kInkSide + 1);
    for (int r = 0; r < kInkSide; ++r) {
        const int rowFirst = int(ink.runs.size());
        ink.rowStart.push_back(rowFirst);
        const auto* p = reinterpret_cast<const QRgb*>(box.constScanLine(kSpriteOrigin + r)) + kSpriteOrigin;
        for (int c = 0; c < kInkSide; ++c) {
            if ((p[c] & 0x00FFFFFFu) == 0)
                continue;
            int e = c + 1;
            while (e < kInkSide && (p[e] & 0x00FFFFFFu) != 0)
                ++e;
            if (int(ink.runs.size()) > rowFirst && c - ink.runs.back().second < kJoinGap)
                ink.runs.back().second = e;
            else
                ink.runs.push_back({c, e});
            ink.bounds |= QRect(c, r, e - c, 1);
            c = e;
        }
    }
    ink.rowStart.push_back(int(ink.runs.size()));
    return ink;
}

// The ink of the boxes in use: a handful (the ship and the glyphs of one game).
const Ink& InkOf(const QImage& box)
{
    thread_local std::vector<Ink> known;
    thread_local size_t next = 0;
    const qint64 key = box.cacheKey();
    for (const Ink& ink : known)
        if (ink.key == key)
            return ink;
    constexpr size_t kKept = 64;
    if (known.size() < kKept) {
        known.reserve(kKept);
        known.push_back(MeasureInk(box));
        return known.back();
    }
    Ink& slot = known[next];
    next = (next + 1) % kKept;
    slot = MeasureInk(box);
    return slot;
}

// While above zero, the transfers run as the plain block transfers.
thread_local int plainTransfers = 0;

// A box the fast transfers can read: 400 x 400 RGB32 with the sprite at (100, 100).
bool UsableBox(const QImage& box)
{
    return box.size() == QSize(kSpriteBoxSide, kSpriteBoxSide) && box.format() == QImage::Format_RGB32;
}

// Applies op(screen pixel, sprite pixel, background pixel) to every inked pixel of the sprite's
// square (x, y, side) that lies on the screen; the background is read at the same place, and the
// caller has made sure it holds every such pixel. Returns the part of the screen it may change.
template <typename Op>
QRect SweepInk(QImage& screen, const QImage& box, const QImage* background, int x, int y, int side, Op op)
{
    const Ink& ink = InkOf(box);
    const QRect touched = ink.bounds.translated(x, y).intersected(QRect(x, y, side, side)).intersected(screen.rect());
    if (touched.isEmpty())
        return QRect();
    uchar* out = screen.bits();
    const qsizetype outStride = screen.bytesPerLine();
    const uchar* in = box.constBits();
    const qsizetype inStride = box.bytesPerLine();
    const uchar* under = background ? background->constBits() : nullptr;
    const qsizetype underStride = background ? background->bytesPerLine() : 0;
    const int first = touched.left() - x, end = touched.right() + 1 - x;  // columns from the corner
    for (int r = touched.top() - y; r <= touched.bottom() - y; ++r) {
        QRgb* __restrict o = reinterpret_cast<QRgb*>(out + qsizetype(y + r) * outStride) + x;
        const QRgb* __restrict sp =
            reinterpret_cast<const QRgb*>(in + qsizetype(kSpriteOrigin + r) * inStride) + kSpriteOrigin;
        const QRgb* __restrict bp =
            under ? reinterpret_cast<const QRgb*>(under + qsizetype(y + r) * underStride) + x : sp;
        for (int k = ink.rowStart[r]; k < ink.rowStart[r + 1]; ++k) {
            const int b = std::max(ink.runs[k].first, first), e = std::min(ink.runs[k].second, end);
            for (int i = b; i < e; ++i)
                o[i] = op(o[i], sp[i], bp[i]);
        }
    }
    return touched;
}

// The fast erases need the background at every screen pixel of the square, and a screen that
// has every bit of the background set: then ORing the background back in changes nothing where
// the sprite has no ink, and only the inked pixels need the transfers. The game keeps the screen
// so (its transfers clear only bits they OR back from the background, and the screen is refilled
// from the painted background the buffer was copied from); anything else that writes the screen
// or the buffer is seen by ScreenCovers, and the erases then run whole.
bool FastErase(plat::FormSurface& field, const QImage& box, const QImage& background, const QRect& square)
{
    const QRect visible = square.intersected(field.Screen().rect());
    return !plainTransfers && square.width() > 0 && kSpriteOrigin + square.width() <= kSpriteBoxSide &&
           UsableBox(box) && !background.isNull() && background.format() == QImage::Format_RGB32 &&
           background.rect().contains(visible) && field.ScreenCovers(background);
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
    if (UsableBox(box))
        InkOf(box);  // measured now rather than in the game's first frame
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
    // The boxes share one black image until each is first written (QImage copies on write): the
    // store's first use, at start-up, need not fill 24 boxes that only the first game loads.
    const QImage black = plat::NewImage(kSpriteBoxSide, kSpriteBoxSide, 0);
    s.ship = black;
    for (QImage& box : s.glyphs)
        box = black;
    s.scratch = black;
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

PlainTransfers::PlainTransfers() { ++plainTransfers; }
PlainTransfers::~PlainTransfers() { --plainTransfers; }

void DrawSprite(plat::FormSurface& field, const QImage& box, double x, double y, double d)
{
    QImage& screen = field.Screen();
    const qint64 before = screen.cacheKey();
    const int side = plat::RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (plainTransfers || side <= 0 || kSpriteOrigin + side > kSpriteBoxSide || !UsableBox(box)) {
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
        field.Changed(square);
    } else {
        // The SRCPAINT transfer on the inked pixels alone: ORing black changes nothing.
        const QRect touched = SweepInk(screen, box, nullptr, square.x(), square.y(), side,
                                       [](QRgb o, QRgb s, QRgb) { return o | s | kOpaque; });
        if (!touched.isEmpty())
            field.Changed(touched);
    }
    field.CoverKeptSince(before);
}

void EraseObstacle(plat::FormSurface& field, const QImage& box, const QImage& background,
                   double x, double y, double d)
{
    QImage& screen = field.Screen();
    const qint64 before = screen.cacheKey();
    const int side = plat::RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (!FastErase(field, box, background, square)) {
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
        plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
        plat::BitBlt(screen, x, y, d, d, background, x, y, plat::Rop::Paint);
        field.Changed(square);
    } else {
        // The three transfers on the inked pixels: (screen OR sprite) XOR sprite clears the
        // sprite's bits, that is screen AND NOT sprite; then the background is ORed back in.
        const QRect touched = SweepInk(screen, box, &background, square.x(), square.y(), side,
                                       [](QRgb o, QRgb s, QRgb b) { return (o & ~s & 0x00FFFFFFu) | b | kOpaque; });
        if (!touched.isEmpty())
            field.Changed(touched);
    }
    field.CoverKeptSince(before);
}

void EraseShip(plat::FormSurface& field, const QImage& shipBox, const QImage& background,
               double x, double y, double w)
{
    QImage& screen = field.Screen();
    const qint64 before = screen.cacheKey();
    const int side = plat::RoundHalfEven(w);
    const QRect square = SquareAt(x, y, side);
    if (!FastErase(field, shipBox, background, square)) {
        plat::BitBlt(screen, x, y, w, w, shipBox, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
        plat::BitBlt(screen, x, y, w, w, background, x, y, plat::Rop::Paint);
        field.Changed(square);
    } else {
        // SRCINVERT from the sprite, then SRCPAINT from the background, on the inked pixels.
        const QRect touched = SweepInk(screen, shipBox, &background, square.x(), square.y(), side,
                                       [](QRgb o, QRgb s, QRgb b) { return ((o ^ s) & 0x00FFFFFFu) | b | kOpaque; });
        if (!touched.isEmpty())
            field.Changed(touched);
    }
    field.CoverKeptSince(before);
}

}  // namespace game
