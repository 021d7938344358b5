#include "platform/SpriteRenderer.h"

#include "platform/FormSurface.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace plat {

// Where a sprite has ink, from (kSpriteOrigin, kSpriteOrigin) of its box on: blocks of four
// pixels, four-aligned from the sprite's corner, that hold a pixel whose colour is not black, row
// by row, with their pixels four by four. Black changes nothing in an OR or an XOR from the
// sprite, so the transfers touch only these blocks. A block takes in black pixels beside the ink:
// a draw ORs black, which changes nothing, and an erase ORs back background that the screen
// already holds. Worked out once per content of a box (when the sprite loads, or at its first
// transfer) and looked up by the box's cache key; the pixels kept one after another, a frame reads
// a few kilobytes of them rather than scattered rows of the 640 kB box.
struct SpriteRenderer::Ink {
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

struct SpriteRenderer::InkTransfer {
    Kind kind;
    const Ink* ink;
    const uchar* under;  // the background's pixel (0, 0), for the erases
    qsizetype underStride;
    int x, y;       // the sprite's corner on the screen
    QRect touched;  // the screen pixels it may change
    bool blocks;    // whether the ink's blocks all lie in the square and on the screen, and the
                    // background (if read) has the screen's row length
};

namespace {

using Ink = SpriteRenderer::Ink;
using InkTransfer = SpriteRenderer::InkTransfer;
using Kind = SpriteRenderer::Kind;

QRect SquareAt(double x, double y, int d)
{
    return QRect(RoundHalfEven(x), RoundHalfEven(y), d, d);
}

constexpr QRgb kOpaque = 0xFF000000u;
constexpr int kInkSide = kSpriteBoxSide - kSpriteOrigin;
constexpr int kBlock = 4;  // pixels a block, one vector register's worth
// The inks a renderer keeps: a ship and the glyphs of one game fit many times over.
constexpr size_t kKeptInks = 64;
// Screen rows a band of a batch: the band and the background under it stay in the cache.
constexpr int kBandRows = 64;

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

// A box the fast transfers can read: kSpriteBoxSide square RGB32.
bool UsableBox(const QImage& box)
{
    return box.size() == QSize(kSpriteBoxSide, kSpriteBoxSide) && box.format() == QImage::Format_RGB32;
}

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
    case Kind::Draw:
        // The SRCPAINT transfer: ORing black changes nothing.
        run([](auto o, auto s, auto) { return o | s | kOpaque; }, std::false_type());
        break;
    case Kind::Erase:
        // (screen OR sprite) XOR sprite clears the sprite's bits, that is screen AND NOT sprite;
        // then the background is ORed back in.
        run([](auto o, auto s, auto b) { return (o & ~s & 0x00FFFFFFu) | b | kOpaque; }, std::true_type());
        break;
    case Kind::EraseDrawn:
        // SRCINVERT from the sprite, then SRCPAINT from the background.
        run([](auto o, auto s, auto b) { return ((o ^ s) & 0x00FFFFFFu) | b | kOpaque; }, std::true_type());
        break;
    }
}

}  // namespace

SpriteRenderer::SpriteRenderer(FormSurface& surface) : surface_(&surface) {}

SpriteRenderer::~SpriteRenderer() = default;

// Runs the batch's transfers band by band: a band of screen rows, with the background rows under
// it, stays in the processor's cache while every transfer that reaches it runs there in order.
// Each pixel sees its transfers in the order they were asked for, so the screen is the same as
// if each had run at once.
void SpriteRenderer::RunKept()
{
    if (kept_.empty())
        return;
    QImage& screen = surface_->Screen();
    const qint64 before = screen.cacheKey();
    uchar* out = screen.bits();
    const qsizetype outStride = screen.bytesPerLine();
    int top = screen.height(), bottom = 0;
    for (const InkTransfer& t : kept_) {
        top = std::min(top, t.touched.top());
        bottom = std::max(bottom, t.touched.bottom() + 1);
    }
    // Each band's transfers in order: counted, then placed (a counting sort by band).
    const int bands = (bottom - top + kBandRows - 1) / kBandRows;
    firstOfBand_.assign(size_t(bands) + 1, 0);
    for (const InkTransfer& t : kept_)
        for (int b = (t.touched.top() - top) / kBandRows; b <= (t.touched.bottom() - top) / kBandRows; ++b)
            ++firstOfBand_[size_t(b) + 1];
    for (int b = 0; b < bands; ++b)
        firstOfBand_[size_t(b) + 1] += firstOfBand_[size_t(b)];
    inBand_.resize(size_t(firstOfBand_[size_t(bands)]));
    placed_.assign(firstOfBand_.begin(), firstOfBand_.end() - 1);
    for (size_t k = 0; k < kept_.size(); ++k) {
        const InkTransfer& t = kept_[k];
        for (int b = (t.touched.top() - top) / kBandRows; b <= (t.touched.bottom() - top) / kBandRows; ++b)
            inBand_[size_t(placed_[size_t(b)]++)] = int(k);
    }
    for (int b = 0; b < bands; ++b) {
        const int bandTop = top + b * kBandRows;
        for (int i = firstOfBand_[size_t(b)]; i < firstOfBand_[size_t(b) + 1]; ++i)
            Apply(kept_[size_t(inBand_[size_t(i)])], out, outStride, bandTop, bandTop + kBandRows);
    }
    kept_.clear();
    surface_->CoverKeptSince(before);
}

void SpriteRenderer::BeginBatch()
{
    RunKept();
    batchOpen_ = true;
}

void SpriteRenderer::Flush()
{
    RunKept();
    batchOpen_ = false;
}

// Measures a box's ink and keeps it, in place of the oldest when kKeptInks are known.
const SpriteRenderer::Ink& SpriteRenderer::MeasureAndKeep(const QImage& box)
{
    if (inks_.size() < kKeptInks) {
        inks_.reserve(kKeptInks);  // kept inks never move: kept transfers point at them
        inks_.push_back(MeasureInk(box));
        return inks_.back();
    }
    const size_t slot = nextReplaced_;
    nextReplaced_ = (nextReplaced_ + 1) % kKeptInks;
    inks_[slot] = MeasureInk(box);
    return inks_[slot];
}

// The ink of a box, measured now if it is not known; a batch that may hold the ink about to be
// replaced runs first.
const SpriteRenderer::Ink& SpriteRenderer::InkOf(const QImage& box)
{
    Recent& last = recent_[(reinterpret_cast<uintptr_t>(&box) / sizeof(QImage)) % recent_.size()];
    const qint64 key = box.cacheKey();
    if (last.box == &box && last.ink->key == key)
        return *last.ink;
    const Ink* ink = nullptr;
    for (const Ink& known : inks_)
        if (known.key == key) {
            ink = &known;
            break;
        }
    if (!ink) {
        RunKept();
        ink = &MeasureAndKeep(box);
    }
    last = {&box, ink};
    return *ink;
}

void SpriteRenderer::MeasureAhead(const QImage& box)
{
    if (UsableBox(box))
        InkOf(box);
}

// Runs a transfer on the sprite's inked pixels of the square (x, y, side) that lie on the screen,
// or keeps it for the open batch; the background is read at the same place, and the caller has
// made sure it holds every such pixel. Reports what it may change to the view.
void SpriteRenderer::Sweep(Kind kind, const QImage& box, const QImage* background, int x, int y, int side)
{
    const Ink& ink = InkOf(box);
    QImage& screen = surface_->Screen();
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
    if (batchOpen_) {
        kept_.push_back(t);
    } else {
        const qint64 before = screen.cacheKey();
        Apply(t, screen.bits(), screen.bytesPerLine(), t.touched.top(), t.touched.bottom() + 1);
        surface_->CoverKeptSince(before);
    }
    surface_->Changed(t.touched);
}

// The fast erases need the background at every screen pixel of the square, and a screen that
// has every bit of the background set: then ORing the background back in changes nothing where
// the sprite has no ink, and only the inked pixels need the transfers. The game keeps the screen
// so (its transfers clear only bits they OR back from the background, and the screen is refilled
// from the painted background the buffer was copied from); anything else that writes the screen
// or the buffer is seen by ScreenCovers, and the erases then run whole.
bool SpriteRenderer::FastErase(const QImage& box, const QImage& background, const QRect& square)
{
    const QRect visible = square.intersected(surface_->Screen().rect());
    if (plain_ || square.width() <= 0 || kSpriteOrigin + square.width() > kSpriteBoxSide || !UsableBox(box) ||
        background.isNull() || background.format() != QImage::Format_RGB32 || !background.rect().contains(visible))
        return false;
    // Whether the screen covers the background is read from its pixels when not known: the
    // batch's transfers are on them first.
    if (!surface_->CoverKnown(background))
        RunKept();
    return surface_->ScreenCovers(background);
}

// Runs plain block transfers on the screen, after whatever a batch kept, and reports the square
// to the view; what the screen covered stays known, as every sprite transfer keeps it.
template <typename Transfers>
void SpriteRenderer::RunPlain(const QRect& square, Transfers transfers)
{
    RunKept();
    QImage& screen = surface_->Screen();
    const qint64 before = screen.cacheKey();
    transfers(screen);
    surface_->Changed(square);
    surface_->CoverKeptSince(before);
}

void SpriteRenderer::Draw(const QImage& box, double x, double y, double d)
{
    const int side = RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (plain_ || side <= 0 || kSpriteOrigin + side > kSpriteBoxSide || !UsableBox(box)) {
        RunPlain(square, [&](QImage& screen) {
            BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, Rop::Paint);
        });
    } else {
        Sweep(Kind::Draw, box, nullptr, square.x(), square.y(), side);
    }
}

void SpriteRenderer::Erase(const QImage& box, const QImage& background, double x, double y, double d)
{
    EraseSquare(Kind::Erase, box, background, x, y, d);
}

void SpriteRenderer::EraseDrawn(const QImage& box, const QImage& background, double x, double y, double w)
{
    EraseSquare(Kind::EraseDrawn, box, background, x, y, w);
}

// Either erase on the square (x, y, d): over the ink where the screen covers the background, else
// as the plain transfers (an Erase first ORs the sprite, so that the XOR clears its bits).
void SpriteRenderer::EraseSquare(Kind kind, const QImage& box, const QImage& background, double x, double y,
                                 double d)
{
    const int side = RoundHalfEven(d);
    const QRect square = SquareAt(x, y, side);
    if (FastErase(box, background, square)) {
        Sweep(kind, box, &background, square.x(), square.y(), side);
        return;
    }
    RunPlain(square, [&](QImage& screen) {
        if (kind == Kind::Erase)
            BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, Rop::Paint);
        BitBlt(screen, x, y, d, d, box, kSpriteOrigin, kSpriteOrigin, Rop::Invert);
        BitBlt(screen, x, y, d, d, background, x, y, Rop::Paint);
    });
}

}  // namespace plat
