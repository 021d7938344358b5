#pragma once
// A form's two layers. Drawing with AutoRedraw on goes to the persistent image; block
// transfers and direct drawing go to the screen image; Cls and Refresh copy the persistent
// image onto the screen. The widget that shows the form paints from Screen() and is told
// which rectangles changed. Sprites are drawn on the screen by the form's own SpriteRenderer.
#include "platform/SpriteRenderer.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>

namespace plat {

class FormSurface {
public:
    FormSurface(int width = 0, int height = 0, uint32_t backColor = 0);
    // The renderer works on this surface: a surface stays where it was made.
    FormSurface(const FormSurface&) = delete;
    FormSurface& operator=(const FormSurface&) = delete;

    // Both images grow or shrink to the given size; kept pixels stay, new ones take the back colour.
    void Resize(int width, int height);
    int Width() const { return screen_.width(); }
    int Height() const { return screen_.height(); }

    uint32_t BackColor() const { return backColor_; }
    void SetBackColor(uint32_t bgr) { backColor_ = bgr; }

    bool AutoRedraw() const { return autoRedraw_; }
    void SetAutoRedraw(bool on) { autoRedraw_ = on; }

    // With AutoRedraw on: fills the persistent image with the back colour and shows it.
    // With it off: the screen shows the persistent image again (what was drawn directly goes).
    void Cls();
    // Repaints the screen at once from the persistent image.
    void Refresh();

    // Where drawing goes now: the persistent image with AutoRedraw on, else the screen.
    QImage& DrawTarget() { return autoRedraw_ ? persistent_ : screen_; }
    QImage& Persistent() { return persistent_; }
    QImage& Screen() { return screen_; }
    const QImage& Screen() const { return screen_; }

    // The sprite transfers on the screen, with the inks they have measured and their batch.
    SpriteRenderer& Sprites() { return sprites_; }

    // Tells the view that a screen rectangle changed. Callers drawing on Screen() directly
    // report what they touched; Cls, Refresh and Resize report the whole surface.
    void Changed(const QRect& r);
    void ChangedAll() { Changed(screen_.rect()); }
    std::function<void(const QRect&)> OnChanged;

    // Whether every colour bit of `under` is set on the screen at the same place, wherever both
    // images have the pixel. Worked out pixel by pixel when either image was written since it was
    // last known (QImage's cache key changes with every write), so outside writes are always seen.
    bool ScreenCovers(const QImage& under);
    // Whether ScreenCovers(under) would answer without reading pixels.
    bool CoverKnown(const QImage& under) const
    {
        return coverScreenKey_ != 0 && coverScreenKey_ == screen_.cacheKey() && coverUnderKey_ == under.cacheKey();
    }
    // Tells that the writes to the screen since its cache key was `before` cleared no bit they did
    // not set again from `under` (as every sprite transfer does): what was known stays known.
    void CoverKeptSince(qint64 before);

private:
    QImage persistent_;
    QImage screen_;
    uint32_t backColor_;
    bool autoRedraw_ = false;
    qint64 coverScreenKey_ = 0;  // the screen's cache key when covers_ was last known, 0: unknown
    qint64 coverUnderKey_ = 0;
    bool covers_ = false;
    SpriteRenderer sprites_{*this};
};

}  // namespace plat
