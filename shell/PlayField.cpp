#include "shell/PlayField.h"

#include "platform/DateText.h"
#include "platform/Fonts.h"
#include "platform/Image.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>

namespace shell {

PlayField::PlayField(plat::FormSurface& surface, QWidget* parent)
    : QWidget(parent), surface_(surface), distance_(plat::GothicFont(15.75))
{
    // Every pixel is painted from the surface, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);

    caption_ = new QWidget(this);
    caption_->setObjectName(QStringLiteral("viewerCaption"));
    // Translucent, so the bottom rows of the sea it lies over still show.
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    pal.setColor(QPalette::WindowText, Qt::white);
    caption_->setPalette(pal);
    caption_->setAutoFillBackground(true);
    captionTitle_ = new QLabel(caption_);
    captionStatus_ = new QLabel(caption_);
    for (QLabel* l : {captionTitle_, captionStatus_}) {
        l->setTextFormat(Qt::PlainText);  // names are shown as typed, never as markup
        l->setFont(plat::PGothicFont(10));
        l->setWordWrap(true);
    }
    captionStatus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption_->hide();
}

void PlayField::SetCaption(const QString& title, const QString& status)
{
    captionTitle_->setText(title);
    captionStatus_->setText(status);
    captionTitle_->setToolTip(title);
    caption_->setVisible(!title.isEmpty() || !status.isEmpty());
    PlaceCaption();
}

void PlayField::PlaceCaption()
{
    constexpr int kMarginX = 4, kMarginY = 1, kGap = 12;
    const int inner = std::max(1, width() - 2 * kMarginX);
    const QFontMetrics fm(captionTitle_->font());
    // One line's width of each text, a pixel to spare against rounding in the label's own layout.
    auto lineWidth = [&fm](const QLabel* l) { return l->text().isEmpty() ? 0 : fm.horizontalAdvance(l->text()) + 1; };
    const int titleWidth = lineWidth(captionTitle_), statusWidth = lineWidth(captionStatus_);
    int h = 0;
    if (titleWidth + kGap + statusWidth <= inner) {
        h = std::max(captionTitle_->heightForWidth(inner), captionStatus_->heightForWidth(inner));
        captionTitle_->setGeometry(kMarginX, kMarginY, titleWidth, h);
        captionStatus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        captionStatus_->setGeometry(kMarginX + inner - statusWidth, kMarginY, statusWidth, h);
    } else {
        const int titleHeight = titleWidth ? captionTitle_->heightForWidth(inner) : 0;
        const int statusHeight = statusWidth ? captionStatus_->heightForWidth(inner) : 0;
        captionTitle_->setGeometry(kMarginX, kMarginY, inner, titleHeight);
        captionStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        captionStatus_->setGeometry(kMarginX, kMarginY + titleHeight, inner, statusHeight);
        h = titleHeight + statusHeight;
    }
    h += 2 * kMarginY;
    caption_->setGeometry(0, height() - h, width(), h);
}

QString PlayField::CaptionTitle() const { return !caption_->isHidden() ? captionTitle_->text() : QString(); }
QString PlayField::CaptionStatus() const { return !caption_->isHidden() ? captionStatus_->text() : QString(); }

namespace {

// Where the painter's pixels go, when the field's rows can be copied there directly: an image of
// 32-bit pixels that the field's opaque pixels are in already (alpha first, premultiplied or not),
// at one device pixel a pixel and a whole-pixel offset, and not shared with another image.
QImage* DirectTarget(QPainter& p, const QImage& screen, QPoint& offset)
{
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || screen.format() != QImage::Format_RGB32)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QTransform t = p.deviceTransform();
    if (!image->isDetached() || image->devicePixelRatio() != 1 || t.type() > QTransform::TxTranslate ||
        t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return nullptr;
    offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

// Copies the screen's pixels of `from` to `to` in the target's pixels, opaque as the painter would
// make them.
void CopyRows(const uchar* screen, qsizetype screenStride, const QRect& from, uchar* target, qsizetype targetStride,
              const QPoint& to)
{
    const uchar* source = screen + from.top() * screenStride + from.left() * 4;
    uchar* out = target + to.y() * targetStride + to.x() * 4;
    for (int y = 0; y < from.height(); ++y) {
        plat::CopyOpaque(reinterpret_cast<QRgb*>(out), reinterpret_cast<const QRgb*>(source), from.width());
        source += screenStride;
        out += targetStride;
    }
}

}  // namespace

void PlayField::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& screen = surface_.Screen();
    // A frame repaints dozens of small rectangles: copied row by row where the painter's image
    // allows, each costs a fraction of a drawImage call.
    QPoint offset;
    QImage* target = DirectTarget(p, screen, offset);
    // Both images' pixels are reached once a paint, not a row at a time: asking the target for a
    // row would ask each time whether it is shared.
    const QRect screenRect = screen.rect();
    const uchar* const screenBits = screen.constBits();
    const qsizetype screenStride = screen.bytesPerLine();
    const QRect targetRect = target ? target->rect() : QRect();
    uchar* const targetBits = target ? target->bits() : nullptr;
    const qsizetype targetStride = target ? target->bytesPerLine() : 0;
    for (const QRect& r : event->region()) {
        const QRect inside = r.intersected(screenRect);
        if (!inside.isEmpty()) {
            const QRect to = inside.translated(offset);
            if (target && targetRect.contains(to))
                CopyRows(screenBits, screenStride, inside, targetBits, targetStride, to.topLeft());
            else
                p.drawImage(inside.topLeft(), screen, inside);
        }
        // Any part of the client area beyond the surface shows the back colour, black.
        if (inside != r) {
            for (const QRect& o : QRegion(r).subtracted(QRegion(screenRect)))
                p.fillRect(o, Qt::black);
        }
    }
    if (event->region().intersects(distance_.Rect()))
        distance_.Paint(p);
    if (!noticeRect_.isEmpty() && event->region().intersects(noticeRect_)) {
        p.fillRect(noticeRect_, QColor(0, 0, 0, 160));
        p.setPen(Qt::white);
        p.setFont(plat::GothicFont(15.75));
        p.drawText(noticeRect_, Qt::AlignCenter, notice_);
    }
}

void PlayField::SetNotice(const QString& text)
{
    if (text == notice_)
        return;
    const QRect old = noticeRect_;
    notice_ = text;
    PlaceNotice();
    update(old | noticeRect_);
}

void PlayField::PlaceNotice()
{
    if (notice_.isEmpty()) {
        noticeRect_ = QRect();
        return;
    }
    const QFontMetrics fm(plat::GothicFont(15.75));
    const QSize text = fm.size(0, notice_);
    const QSize box = text + QSize(2 * fm.height(), fm.height());
    noticeRect_ = QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void PlayField::ShowDistance(std::optional<int32_t> miles)
{
    SetDistance(miles ? plat::FullWidthDigits(*miles) + QStringLiteral("マイル") : QString());
}

void PlayField::SetDistance(const QString& text)
{
    Changed(distance_.Set(text));
}

static int64_t Area(const QRect& r) { return int64_t(r.width()) * r.height(); }

void PlayField::Changed(const QRect& r)
{
    // A hidden field is painted whole when it is shown.
    if (r.isEmpty() || !isVisible() || !updatesEnabled())
        return;
    if (changed_.empty()) {
        if (watchedWindow_ != window()) {
            if (watchedWindow_)
                watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window();
            watchedWindow_->installEventFilter(this);
        }
        update(r);
        asked_.start();
        changed_.push_back(r);
        return;
    }
    // The window's repaint request can be lost (a window shown again before the X server has
    // mapped it): the changes would wait for it forever and the screen would stand still while
    // the game plays on. After a few frames without it, it is asked for again.
    if (asked_.hasExpired(kRepaintAskAgainMs)) {
        update(r);
        asked_.start();
    }
    // A rectangle joins the one reported before it when the rectangle around both holds no more
    // pixels than the two do apart: repainting a few unchanged pixels costs less than another
    // rectangle in every step from the dirty region to the X server.
    const QRect around = changed_.back() | r;
    if (Area(around) <= Area(changed_.back()) + Area(r))
        changed_.back() = around;
    else
        changed_.push_back(r);
}

bool PlayField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt repaints every widget of a window in answer to the window's update request.
    if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest && !changed_.empty())
        ShowChanges();
    return QWidget::eventFilter(watched, event);
}

namespace {

// Sorts a band's columns [from, to) and merges those that overlap or touch.
void MergeSpans(std::vector<std::pair<int, int>>& spans)
{
    std::sort(spans.begin(), spans.end());
    size_t merged = 0;
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first <= spans[merged].second)
            spans[merged].second = std::max(spans[merged].second, spans[i].second);
        else
            spans[++merged] = spans[i];
    }
    spans.resize(merged + 1);
}

// Whether the last band, from lastBand in bands, ends just above row top with exactly these columns.
bool SameColumnsJustAbove(const std::vector<QRect>& bands, size_t lastBand, const std::vector<std::pair<int, int>>& spans,
                          int top)
{
    const size_t lastSize = bands.size() - lastBand;
    if (lastSize != spans.size() || lastSize == 0 || bands[lastBand].bottom() + 1 != top)
        return false;
    for (size_t i = 0; i < spans.size(); ++i)
        if (bands[lastBand + i].left() != spans[i].first || bands[lastBand + i].right() + 1 != spans[i].second)
            return false;
    return true;
}

}  // namespace

QRegion UnionOf(const std::vector<QRect>& rects)
{
    // A region is bands of rows, each a sorted row of rectangles that neither overlap nor touch.
    // Uniting rectangles one at a time rebuilds every band each time; here each band is worked out
    // once, from the rectangles that cross it, sweeping down the edges of all of them.
    std::vector<QRect> byTop;
    byTop.reserve(rects.size());
    std::vector<int> edges;
    edges.reserve(rects.size() * 2);
    for (const QRect& r : rects) {
        if (r.isEmpty())
            continue;
        byTop.push_back(r);
        edges.push_back(r.top());
        edges.push_back(r.bottom() + 1);
    }
    std::sort(byTop.begin(), byTop.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<QRect> out;                   // the bands so far
    size_t lastBand = 0;                      // where the last band begins in out
    std::vector<QRect> active;                // the rectangles reaching the band
    std::vector<std::pair<int, int>> spans;   // the band's columns [from, to)
    out.reserve(byTop.size() * 3);
    active.reserve(byTop.size());
    spans.reserve(byTop.size());
    size_t next = 0;
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e], bottom = edges[e + 1];  // the band's rows [top, bottom)
        active.erase(std::remove_if(active.begin(), active.end(), [top](const QRect& r) { return r.bottom() < top; }),
                     active.end());
        while (next < byTop.size() && byTop[next].top() == top)
            active.push_back(byTop[next++]);
        // Every rectangle either covers a band or misses it: no edge lies inside a band.
        spans.clear();
        for (const QRect& r : active)
            spans.emplace_back(r.left(), r.right() + 1);
        if (spans.empty())
            continue;
        MergeSpans(spans);
        // A band just below one with the same columns lengthens it.
        if (SameColumnsJustAbove(out, lastBand, spans, top)) {
            for (size_t i = lastBand; i < out.size(); ++i)
                out[i].setBottom(bottom - 1);
            continue;
        }
        lastBand = out.size();
        for (const auto& [from, to] : spans)
            out.emplace_back(QPoint(from, top), QPoint(to - 1, bottom - 1));
    }
    QRegion region;
    region.setRects(out.data(), int(out.size()));
    return region;
}

void PlayField::ShowChanges()
{
    const QRegion region = UnionOf(changed_);
    changed_.clear();
    update(region);
}

void PlayField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceCaption();
    PlaceNotice();
    emit Resized();
}

}  // namespace shell
