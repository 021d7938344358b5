#pragma once
// The raster scheme with which sprites are drawn on a form's screen and erased again, run by the
// renderer each FormSurface owns. A sprite sits at (kSpriteOrigin, kSpriteOrigin) of its box, in
// colour on black. Drawing ORs it onto the screen; erasing clears its bits and ORs the background
// back in, so no transfer depends on what else is on screen.
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

namespace plat {

class FormSurface;

// A sprite box: kSpriteBoxSide square, RGB32, the sprite's top-left corner at
// (kSpriteOrigin, kSpriteOrigin).
constexpr int kSpriteBoxSide = 400;
constexpr int kSpriteOrigin = 100;

// Runs the sprite transfers on its surface's screen. The transfers change only the pixels where
// the sprite has ink (measured once per content of a box and kept here), and give the same screen
// as the plain block transfers of the scheme; with SetPlainTransfers(true) they run as those plain
// transfers, the reference that tests and benchmarks compare with.
//
// Between BeginBatch() and Flush() the inked transfers are kept and run together at the Flush (or
// before a transfer that cannot wait), band by band of screen rows so that each band stays in the
// processor's cache: every pixel sees its transfers in the order they were asked for, so the
// screen ends the same. Nothing else may read or write the screen meanwhile, and the boxes and
// backgrounds of the kept transfers must stay as they are until the Flush.
class SpriteRenderer {
public:
    explicit SpriteRenderer(FormSurface& surface);
    ~SpriteRenderer();
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    // Draws a sprite at (x, y), d by d: OR onto the screen.
    void Draw(const QImage& box, double x, double y, double d);
    // Erases a sprite at (x, y), d by d: OR then XOR it (its bits cleared whether or not it was on
    // screen), then OR the background buffer back in.
    void Erase(const QImage& box, const QImage& background, double x, double y, double d);
    // Erases a drawn sprite at (x, y), w by w: XOR it, then OR the background buffer. Exact only
    // where the sprite had been drawn there on that background.
    void EraseDrawn(const QImage& box, const QImage& background, double x, double y, double w);

    // Starts keeping the inked transfers; a batch already open runs what it kept first.
    void BeginBatch();
    // Runs the kept transfers and ends the batch.
    void Flush();

    // Measures where a box has ink now, as its first transfer would: for a loader, so that the
    // first frame drawn with the box does not wait for it.
    void MeasureAhead(const QImage& box);

    void SetPlainTransfers(bool plain) { plain_ = plain; }

    // The renderer's own working types, defined in SpriteRenderer.cpp: where a sprite has ink,
    // what a transfer does, and one transfer over a sprite's ink.
    struct Ink;
    enum class Kind { Draw, Erase, EraseDrawn };
    struct InkTransfer;

private:
    const Ink& InkOf(const QImage& box);
    const Ink& MeasureAndKeep(const QImage& box);
    void Sweep(Kind kind, const QImage& box, const QImage* background, int x, int y, int side);
    bool FastErase(const QImage& box, const QImage& background, const QRect& square);
    void EraseSquare(Kind kind, const QImage& box, const QImage& background, double x, double y, double d);
    template <typename Transfers>
    void RunPlain(const QRect& square, Transfers transfers);
    void RunKept();

    FormSurface* surface_;
    bool plain_ = false;

    // The ink of the boxes in use: a handful (a ship and the glyphs of one game), found by the
    // boxes' cache keys; kept inks never move, as kept transfers point at them.
    std::vector<Ink> inks_;
    size_t nextReplaced_ = 0;  // the kept ink replaced next once the store is full
    // A box's last ink, remembered by the box's address: a frame asks hundreds of times.
    struct Recent {
        const QImage* box = nullptr;
        const Ink* ink = nullptr;
    };
    std::array<Recent, 32> recent_{};

    // The open batch: whether one is open, the transfers it keeps and the working space of
    // running them, kept between frames.
    bool batchOpen_ = false;
    std::vector<InkTransfer> kept_;
    std::vector<int> firstOfBand_, placed_, inBand_;
};

}  // namespace plat
