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
    const QRect oldRect = rect_;
    const bool sameLength = text.size() == text_.size() && !oldRect.isEmpty();
    const QList<quint32> oldIndexes = run_.glyphIndexes();
    const QList<QPointF> oldPositions = run_.positions();
    text_ = text;
    if (text_.isEmpty()) {
        rect_ = QRect();
        return oldRect;  // nothing is shown and no font is needed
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
        return oldRect.united(rect_);
    }
    if (oldIndexes.size() != indexes.size())
        return rect_;  // the old text was laid out in full
    // Mostly the last digit alone changes: only the glyphs that did are repainted, with the ink
    // either the old or the new one puts beyond its cell.
    QRect changed;
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        if (indexes[i] != oldIndexes[i] || positions[i] != oldPositions[i])
            changed |= GlyphArea(oldIndexes[i], oldPositions[i]) | GlyphArea(indexes[i], positions[i]);
    }
    return changed & rect_;
}

QRect DistanceText::GlyphArea(quint32 index, QPointF at) const
{
    QPointF advance;
    raw_.advancesForGlyphIndexes(&index, &advance, 1);
    const QRectF cell(rect_.left() + at.x(), rect_.top(), advance.x(), rect_.height());
    const QRectF ink = raw_.boundingRect(index).translated(rect_.left() + at.x(), rect_.top() + baseline_);
    // A pixel of margin for the edge pixels antialiasing touches.
    return cell.toAlignedRect() | ink.toAlignedRect().adjusted(-1, -1, 1, 1);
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
