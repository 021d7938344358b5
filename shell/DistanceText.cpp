#include "shell/DistanceText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

namespace shell {

// Characters a CJK fixed-pitch font sets one glyph to a cell, with nothing joining or kerning them:
// CJK punctuation and kana, the unified ideographs, the full-width forms.
static bool OnFixedPitch(char16_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF60)
           || (c >= 0xFFE0 && c <= 0xFFE6);
}

DistanceText::DistanceText(const QFont& font) : font_(font) {}

const DistanceText::Glyph* DistanceText::GlyphOf(QChar c)
{
    const char16_t code = c.unicode();
    if (auto it = glyphs_.constFind(code); it != glyphs_.constEnd())
        return it->index ? &*it : nullptr;
    Glyph g;
    int count = 1;
    if (OnFixedPitch(code) && raw_.isValid() && raw_.glyphIndexesForChars(&c, 1, &g.index, &count) && count == 1
        && g.index != 0) {
        QPointF advance;
        raw_.advancesForGlyphIndexes(&g.index, &advance, 1);
        g.advance = advance.x();
    } else {
        g.index = 0;  // drawn with a full layout
    }
    auto it = glyphs_.insert(code, g);
    return it->index ? &*it : nullptr;
}

QRect DistanceText::Set(const QString& text)
{
    if (text == text_)
        return {};
    const QRect old = rect_;
    const bool sameLength = text.size() == text_.size() && !old.isEmpty();
    text_ = text;
    if (text_.isEmpty()) {
        rect_ = QRect();
        return old;  // nothing is shown and no font is needed
    }
    // The font is loaded with the first distance, not while the window starts.
    if (!fontLoaded_) {
        raw_ = QRawFont::fromFont(font_);
        run_.setRawFont(raw_);
        fontLoaded_ = true;
    }

    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text_.size());
    positions.reserve(text_.size());
    qreal x = 0;
    bool placed = true;
    for (QChar c : text_) {
        const Glyph* g = GlyphOf(c);
        if (!g) {
            placed = false;
            break;
        }
        indexes.append(g->index);
        positions.append(QPointF(x, 0));
        x += g->advance;
    }
    run_.setGlyphIndexes(placed ? indexes : QList<quint32>());
    run_.setPositions(placed ? positions : QList<QPointF>());

    // A label fitted to its text; glyphs on the fixed pitch keep its size while their number does.
    if (!sameLength || !placed) {
        const QSize size = QFontMetrics(font_).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text_).size();
        rect_ = QRect(QPoint(0, 0), size);
        const QFontMetricsF metrics(font_);
        baseline_ = (rect_.height() - metrics.height()) / 2 + metrics.ascent();
    }
    return old.united(rect_);
}

void DistanceText::Paint(QPainter& painter) const
{
    if (text_.isEmpty())
        return;
    painter.setClipRect(rect_, Qt::IntersectClip);
    painter.setPen(Qt::white);
    if (!run_.isEmpty()) {
        painter.drawGlyphRun(QPointF(rect_.left(), rect_.top() + baseline_), run_);
    } else {
        painter.setFont(font_);
        painter.drawText(rect_, Qt::AlignLeft | Qt::AlignVCenter, text_);
    }
}

}  // namespace shell
