#pragma once
// The main window's client area below the menu bar: shows the field's screen image, repainting only
// the rectangles the drawing reports, with the distance over its top-left corner.
#include "platform/FormSurface.h"
#include "shell/DistanceText.h"

#include <QElapsedTimer>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <QWidget>
#include <vector>

class QLabel;

namespace shell {

// The region the rectangles cover together, made in one pass (a frame's many small rectangles,
// united one at a time, cost more than everything else the frame does).
QRegion UnionOf(const std::vector<QRect>& rects);

class PlayField : public QWidget {
    Q_OBJECT
public:
    PlayField(plat::FormSurface& surface, QWidget* parent = nullptr);

    // Asks for the rectangle to be shown again from the surface. A frame reports many small,
    // mostly overlapping rectangles (each sprite erased, then drawn a little further on): the first
    // asks for a repaint at once, and all are gathered into fewer, larger ones that join it, as
    // one region, just before it is made.
    void Changed(const QRect& r);

    // The distance shown over the field: the miles as "…マイル" in full-width digits, or none.
    void ShowDistance(std::optional<int32_t> miles);
    // Any text in the distance's place; the empty text shows none.
    void SetDistance(const QString& text);
    const QString& Distance() const { return distance_.Text(); }
    // Where the distance is drawn, as large as a label fitted to it.
    QRect DistanceRect() const { return distance_.Rect(); }

    // A notice in the middle of the field (the idle hint, the pause), its lines centred on a dark
    // box; the empty text shows none.
    void SetNotice(const QString& text);
    const QString& Notice() const { return notice_; }
    QRect NoticeRect() const { return noticeRect_; }

    // The watching mode's caption: a strip along the field's bottom edge, whose run it is on the
    // left and how it plays on the right; hidden while both texts are empty. Whose run it is
    // (name, score and date) is always shown whole: where the two do not fit side by side, the
    // status goes to a row of its own below, and either text breaks into further rows where the
    // field is narrower than it.
    void SetCaption(const QString& title, const QString& status);
    QWidget* caption() const { return caption_; }
    QLabel* captionTitleLabel() const { return captionTitle_; }
    QLabel* captionStatusLabel() const { return captionStatus_; }
    QString CaptionTitle() const;
    QString CaptionStatus() const;

signals:
    void Resized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowChanges();
    void PlaceNotice();
    void PlaceCaption();

    plat::FormSurface& surface_;
    std::vector<QRect> changed_;  // reported since the last ShowChanges, runs of them joined
    QWidget* watchedWindow_ = nullptr;  // the window whose repaint request ShowChanges precedes
    QElapsedTimer asked_;  // since the window was last asked to repaint for the changes
    static constexpr qint64 kRepaintAskAgainMs = 100;
    DistanceText distance_;
    QString notice_;
    QRect noticeRect_;
    QWidget* caption_;
    QLabel* captionTitle_;
    QLabel* captionStatus_;
};

}  // namespace shell
