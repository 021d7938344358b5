#include "game/SpriteTransfers.h"

#include "platform/Image.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace game {

namespace {

QRect SquareAt(double x, double y, int d)
{
    return QRect(plat::RoundHalfEven(x), plat::RoundHalfEven(y), d, d);
}

constexpr QRgb kOpaque = 0xFF000000u;

// Where a sprite has ink, from (100, 100) of its box on: blocks of four pixels, four-aligned from
// the sprite's corner, that hold a pixel whose colour is not black, row by row, with their pixels
// four by four. Black changes nothing in an OR or an XOR from the sprite, so the transfers below
// touch only these blocks. A block takes in black pixels beside the ink: a draw ORs black, which
// changes nothing, and an erase ORs back background that the screen already holds. Worked out once
// per content of a box (when the sprite loads, or at its first transfer) and looked up by the box's
// cache key; the pixels kept one after another, a frame reads a few kilobytes of them rather than
// scattered rows of the 640 kB box.
struct Ink {
    struct Block {
        uint16_t row, column;
    };
    qint64 key = 0;
    std::vector<Block> blocks;
    std::vector<int> rowStart;  // blocks of row r: blocks[rowStart[r]] .. blocks[rowStart[r + 1] - 1]
    std::vector<QRgb> pixels;   // four a block
    QRect bounds;               // every inked pixel, from the sprite's corner
    QRect blockBounds;          // every block

    // Each block's byte offset from the corner in an image of the given row length, worked out
    // at the first transfer onto such an image.
    const qsizetype* BlockOffsets(qsizetype stride) const
    {
        if (stride != offsetsStride) {
            offsets.resize(blocks.size());
            for (size_t k = 0; k < blocks.size(); ++k)
                offsets[k] = qsizetype(blocks[k].row) * stride + qsizetype(blocks[k].column) * 4;
            offsetsStride = stride;
        }
        return offsets.data();
    }
    mutable qsizetype offsetsStride = -1;
    mutable std::vector<qsizetype> offsets;
};

constexpr int kInkSide = kSpriteBoxSide - kSpriteOrigin;
constexpr int kBlock = 4;  // pixels a block, one vector register's worth

Ink MeasureInk(const QImage& box)
{
    Ink ink;
    ink.key = box.cacheKey();
    ink.rowStart.reserve(kInkSide + 1);
    for (int r = 0; r < kInkSide; ++r) {
        ink.rowStart.push_back(int(ink.blocks.size()));
        const auto* p = reinterpret_cast<const QRgb*>(box.constScanLine(kSpriteOrigin + r)) + kSpriteOrigin;
        for (int c = 0; c < kInkSide; c += kBlock) {
            const int e = std::min(c + kBlock, kInkSide);
            bool inked = false;
            for (int i = c; i < e; ++i) {
                if ((p[i] & 0x00FFFFFFu) != 0) {
                    inked = true;
                    ink.bounds |= QRect(i, r, 1, 1);
                }
            }
            if (!inked)
                continue;
            ink.blocks.push_back({uint16_t(r), uint16_t(c)});
            for (int i = c; i < c + kBlock; ++i)
                ink.pixels.push_back(i < kInkSide ? p[i] : 0);
            ink.blockBounds |= QRect(c, r, kBlock, 1);
        }
    }
    ink.rowStart.push_back(int(ink.blocks.size()));
    return ink;
}

// The ink of the boxes in use: a handful (the ship and the glyphs of one game), found by the
// boxes' cache keys.
constexpr size_t kKept = 64;
thread_local std::vector<Ink> known;
thread_local size_t next = 0;

const Ink* KnownInk(qint64 key)
{
    for (const Ink& ink : known)
        if (ink.key == key)
            return &ink;
    return nullptr;
}

// Measures a box's ink and keeps it, in place of the oldest when kKept are known.
const Ink& MeasureAndKeep(const QImage& box)
{
    if (known.size() < kKept) {
        known.reserve(kKept);  // kept inks never move: transfers waiting in a batch point at them
        known.push_back(MeasureInk(box));
        return known.back();
    }
    const size_t slot = next;
    next = (next + 1) % kKept;
    known[slot] = MeasureInk(box);
    return known[slot];
}

// While above zero, the transfers run as the plain block transfers.
thread_local int plainTransfers = 0;

// A box the fast transfers can read: 400 x 400 RGB32 with the sprite at (100, 100).
bool UsableBox(const QImage& box)
{
    return box.size() == QSize(kSpriteBoxSide, kSpriteBoxSide) && box.format() == QImage::Format_RGB32;
}

// One transfer over a sprite's ink: what it does, where, and what it reads.
struct InkTransfer {
    enum Kind { Draw, EraseObstacle, EraseShip } kind;
    const Ink* ink;
    const uchar* under;  // the background's pixel (0, 0), for the erases
    qsizetype underStride;
    int x, y;       // the sprite's corner on the screen
    QRect touched;  // the screen pixels it may change
    bool blocks;    // whether the ink's blocks all lie in the square and on the screen, and the
                    // background (if read) has the screen's row length
};

// Applies op(screen pixel, sprite pixel, background pixel) one pixel at a time to the blocks'
// pixels in the transfer's columns and in screen rows [top, bottom): for a transfer that reaches
// an edge of its square or of the screen, or reads a background of another row length.
template <typename Op>
void SweepClipped(const InkTransfer& t, uchar* out, qsizetype outStride, int top, int bottom, Op op)
{
    const Ink& ink = *t.ink;
    const int first = t.touched.left() - t.x, end = t.touched.right() + 1 - t.x;  // columns from the corner
    const int r0 = std::max(top, t.touched.top()) - t.y, r1 = std::min(bottom, t.touched.bottom() + 1) - t.y;
    if (r0 >= r1)
        return;
    for (int k = ink.rowStart[r0]; k < ink.rowStart[r1]; ++k) {
        const Ink::Block block = ink.blocks[size_t(k)];
        QRgb* o = reinterpret_cast<QRgb*>(out + qsizetype(t.y + block.row) * outStride) + t.x;
        const QRgb* b = t.under ? reinterpret_cast<const QRgb*>(t.under + qsizetype(t.y + block.row) * t.underStride) + t.x : o;
        const QRgb* s = ink.pixels.data() + qsizetype(k) * kBlock - block.column;
        for (int i = std::max<int>(block.column, first); i < std::min<int>(block.column + kBlock, end); ++i)
            o[i] = op(o[i], s[i], b[i]);
    }
}

// The same over whole blocks, four pixels at a time in one loop.
using plat::Quad;

template <bool ReadsUnder, typename Op>
void SweepBlocks(const InkTransfer& t, uchar* out, qsizetype outStride, int top, int bottom, Op op)
{
    const Ink& ink = *t.ink;
    const int r0 = std::max(top, t.touched.top()) - t.y, r1 = std::min(bottom, t.touched.bottom() + 1) - t.y;
    if (r0 >= r1)
        return;
    uchar* const corner = out + qsizetype(t.y) * outStride + qsizetype(t.x) * 4;
    const uchar* const underCorner = ReadsUnder ? t.under + qsizetype(t.y) * t.underStride + qsizetype(t.x) * 4 : nullptr;
    const qsizetype* const at = ink.BlockOffsets(outStride);  // the background's too: same row length
    const QRgb* const pixels = ink.pixels.data();
    const int end = ink.rowStart[r1];
    for (int k = ink.rowStart[r0]; k < end; ++k) {
        Quad screen, sprite, under{};
        std::memcpy(&screen, corner + at[k], sizeof screen);
        std::memcpy(&sprite, pixels + qsizetype(k) * kBlock, sizeof sprite);
        if constexpr (ReadsUnder)
            std::memcpy(&under, underCorner + at[k], sizeof under);
        screen = op(screen, sprite, under);
        std::memcpy(corner + at[k], &screen, sizeof screen);
    }
}

// Runs the transfer's operation on its pixels in screen rows [top, bottom), each operation
// written once for one pixel and for four.
void Apply(const InkTransfer& t, uchar* out, qsizetype outStride, int top, int bottom)
{
    auto run = [&](auto op, auto readsUnder) {
        if (t.blocks)
            SweepBlocks<decltype(readsUnder)::value>(t, out, outStride, top, bottom, op);
        else
            SweepClipped(t, out, outStride, top, bottom, op);
    };
    switch (t.kind) {
    case InkTransfer::Draw:
        // The SRCPAINT transfer: ORing black changes nothing.
        run([](auto o, auto s, auto) { return o | s | kOpaque; }, std::false_type());
        break;
    case InkTransfer::EraseObstacle:
        // (screen OR sprite) XOR sprite clears the sprite's bits, that is screen AND NOT sprite;
        // then the background is ORed back in.
        run([](auto o, auto s, auto b) { return (o & ~s & 0x00FFFFFFu) | b | kOpaque; }, std::true_type());
        break;
    case InkTransfer::EraseShip:
        // SRCINVERT from the sprite, then SRCPAINT from the background.
        run([](auto o, auto s, auto b) { return ((o ^ s) & 0x00FFFFFFu) | b | kOpaque; }, std::true_type());
        break;
    }
}

// The open batch of this thread, if any, and the transfers it holds.
struct Batch {
    plat::FormSurface* field = nullptr;
    std::vector<InkTransfer> pending;
    std::vector<int> firstOfBand, placed, inBand;  // RunPending's working space, kept between frames
};
thread_local Batch batch;

// Runs the batch's transfers band by band: a band of screen rows, with the background rows under
// it, stays in the processor's cache while every transfer that reaches it runs there in order.
// Each pixel sees its transfers in the order they were asked for, so the screen is the same as
// if each had run at once.
void RunPending()
{
    if (batch.pending.empty())
        return;
    QImage& screen = batch.field->Screen();
    const qint64 before = screen.cacheKey();
    uchar* out = screen.bits();
    const qsizetype outStride = screen.bytesPerLine();
    int top = screen.height(), bottom = 0;
    for (const InkTransfer& t : batch.pending) {
        top = std::min(top, t.touched.top());
        bottom = std::max(bottom, t.touched.bottom() + 1);
    }
    // Each band's transfers in order: counted, then placed (a counting sort by band).
    constexpr int kBandRows = 64;
    const int bands = (bottom - top + kBandRows - 1) / kBandRows;
    std::vector<int>& firstOfBand = batch.firstOfBand;
    std::vector<int>& inBand = batch.inBand;
    firstOfBand.assign(size_t(bands) + 1, 0);
    for (const InkTransfer& t : batch.pending)
        for (int b = (t.touched.top() - top) / kBandRows; b <= (t.touched.bottom() - top) / kBandRows; ++b)
            ++firstOfBand[size_t(b) + 1];
    for (int b = 0; b < bands; ++b)
        firstOfBand[size_t(b) + 1] += firstOfBand[size_t(b)];
    inBand.resize(size_t(firstOfBand[size_t(bands)]));
    batch.placed.assign(firstOfBand.begin(), firstOfBand.end() - 1);
    for (size_t k = 0; k < batch.pending.size(); ++k) {
        const InkTransfer& t = batch.pending[k];
        for (int b = (t.touched.top() - top) / kBandRows; b <= (t.touched.bottom() - top) / kBandRows; ++b)
            inBand[size_t(batch.placed[size_t(b)]++)] = int(k);
    }
    for (int b = 0; b < bands; ++b) {
        const int bandTop = top + b * kBandRows;
        for (int i = firstOfBand[size_t(b)]; i < firstOfBand[size_t(b) + 1]; ++i)
            Apply(batch.pending[size_t(inBand[size_t(i)])], out, outStride, bandTop, bandTop + kBandRows);
    }
    batch.pending.clear();
    batch.field->CoverKeptSince(before);
}

// Before anything but an inked transfer reads or writes the field, the batch's transfers run.
void RunPendingOn(const plat::FormSurface& field)
{
    if (batch.field == &field)
        RunPending();
}

// The ink of a box, measured now if it is not known; a batch that may hold the ink about to be
// replaced runs first.
const Ink& InkOf(const QImage& box)
{
    // The box's last ink, remembered by the box's address: a frame asks hundreds of times.
    struct Recent {
        const QImage* box = nullptr;
        const Ink* ink = nullptr;
    };
    thread_local std::array<Recent, 32> recent;
    Recent& last = recent[(reinterpret_cast<uintptr_t>(&box) / sizeof(QImage)) % recent.size()];
    const qint64 key = box.cacheKey();
    if (last.box == &box && last.ink->key == key)
        return *last.ink;
    const Ink* ink = KnownInk(key);
    if (!ink) {
        RunPending();
        ink = &MeasureAndKeep(box);
    }
    last = {&box, ink};
    return *ink;
}

// Runs a transfer on the sprite's inked pixels of the square (x, y, side) that lie on the screen,
// or keeps it for the open batch of this field; the background is read at the same place, and
// the caller has made sure it holds every such pixel. Reports what it may change to the view.
void SweepInk(plat::FormSurface& field, InkTransfer::Kind kind, const QImage& box, const QImage* background,
              int x, int y, int side)
{
    const Ink& ink = InkOf(box);
    QImage& screen = field.Screen();
    InkTransfer t{kind,
                  &ink,
                  background ? background->constBits() : nullptr,
                  background ? background->bytesPerLine() : 0,
                  x,
                  y,
                  ink.bounds.translated(x, y).intersected(QRect(x, y, side, side)).intersected(screen.rect()),
                  QRect(x, y, side, side).intersected(screen.rect()).contains(ink.blockBounds.translated(x, y)) &&
                      (!background || background->bytesPerLine() == screen.bytesPerLine())};
    if (t.touched.isEmpty())
        return;
    if (batch.field == &field) {
        batch.pending.push_back(t);
    } else {
        const qint64 before = screen.cacheKey();
        Apply(t, screen.bits(), screen.bytesPerLine(), t.touched.top(), t.touched.bottom() + 1);
        field.CoverKeptSince(before);
    }
    field.Changed(t.touched);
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
    if (plainTransfers || square.width() <= 0 || kSpriteOrigin + square.width() > kSpriteBoxSide ||
        !UsableBox(box) || background.isNull() || background.format() != QImage::Format_RGB32 ||
        !background.rect().contains(visible))
        return false;
    // Whether the screen covers the background is read from its pixels when not known: the
    // batch's transfers are on them first.
    if (!field.CoverKnown(background))
        RunPendingOn(field);
    return field.ScreenCovers(background);
}

}  // namespace

int ShipSquare(double shipSize) { return plat::RoundHalfEven(1.6 * shipSize); }

void MeasureInkAhead(const QImage& box)
{
    if (UsableBox(box))
        InkOf(box);
}

PlainTransfers::PlainTransfers() { ++plainTransfers; }
PlainTransfers::~PlainTransfers() { --plainTransfers; }

namespace {

// Runs plain block transfers on the screen, after whatever a batch kept for it, and reports the
// square to the view; what the screen covered stays known, as every sprite transfer keeps it.
template <typename Transfers>
void RunPlain(plat::FormSurface& field, const QRect& square, Transfers transfers)
{
    RunPendingOn(field);
    QImage& screen = field.Screen();
    const qint64 before = screen.cacheKey();
    transfers(screen);
    field.Changed(square);
    field.CoverKeptSince(before);
}

}  // namespace

void DrawSprite(plat::FormSurface& field, const QImage& box, double x, double y, double d)
{
    const int side = plat::RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (plainTransfers || side <= 0 || kSpriteOrigin + side > kSpriteBoxSide || !UsableBox(box)) {
        RunPlain(field, square, [&](QImage& screen) {
            plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
        });
    } else {
        SweepInk(field, InkTransfer::Draw, box, nullptr, square.x(), square.y(), side);
    }
}

void EraseObstacle(plat::FormSurface& field, const QImage& box, const QImage& background,
                   double x, double y, double d)
{
    const int side = plat::RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (!FastErase(field, box, background, square)) {
        RunPlain(field, square, [&](QImage& screen) {
            plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Paint);
            plat::BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
            plat::BitBlt(screen, x, y, d, d, background, x, y, plat::Rop::Paint);
        });
    } else {
        SweepInk(field, InkTransfer::EraseObstacle, box, &background, square.x(), square.y(), side);
    }
}

void EraseShip(plat::FormSurface& field, const QImage& shipBox, const QImage& background,
               double x, double y, double w)
{
    const int side = plat::RoundHalfEven(w);
    const QRect square = SquareAt(x, y, side);
    if (!FastErase(field, shipBox, background, square)) {
        RunPlain(field, square, [&](QImage& screen) {
            plat::BitBlt(screen, x, y, w, w, shipBox, kSpriteOrigin, kSpriteOrigin, plat::Rop::Invert);
            plat::BitBlt(screen, x, y, w, w, background, x, y, plat::Rop::Paint);
        });
    } else {
        SweepInk(field, InkTransfer::EraseShip, shipBox, &background, square.x(), square.y(), side);
    }
}

FrameTransfers::FrameTransfers(plat::FormSurface& field)
{
    // One batch at a time on a thread: a batch opened inside another runs the outer one first.
    RunPending();
    outer_ = batch.field;
    batch.field = &field;
}

FrameTransfers::~FrameTransfers()
{
    RunPending();
    batch.field = outer_;
}

}  // namespace game
