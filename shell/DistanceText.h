#pragma once
// The distance shown over the play field's top-left corner: white text with no background, exactly
// as a label sized to its text shows it. The field draws it in its own paint, so the distance that
// changes every frame costs one small repaint of the field and no text layout: the characters it
// shows (full-width digits and kana) sit on the font's fixed pitch, so each one's glyph is looked up
// once and a frame only places them side by side, repainting the few whose glyph changed.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QRect>
#include <QString>

class QPainter;

namespace shell {

class DistanceText {
public:
    explicit DistanceText(const QFont& font);

    // Shows `text` and returns the area to repaint: every pixel where the old and the new text
    // differ (empty when the text is the same).
    QRect Set(const QString& text);
    const QString& Text() const { return text_; }
    // The area the text takes, as large as a label fitted to it (none for the empty text): nothing
    // is drawn outside it.
    QRect Rect() const { return rect_; }

    // Draws the text, clipped to Rect(); the painter's own clip (the area being repainted) still holds.
    void Paint(QPainter& painter) const;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
    };
    // The glyph of a character that can be placed without laying out the text, or nothing.
    const Glyph* GlyphOf(QChar c);
    // Where the glyph placed at `at` on the baseline draws: its cell and its ink.
    QRect GlyphArea(quint32 index, QPointF at) const;

    QFont font_;
    QRawFont raw_;
    bool fontLoaded_ = false;
    qreal baseline_;
    QHash<char16_t, Glyph> glyphs_;
    QString text_;
    QRect rect_;
    QGlyphRun run_;  // the placed glyphs; empty when the text is drawn with a full layout
};

}  // namespace shell
