#pragma once
// The main window's client area below the menu bar: shows the field's screen image, repainting only
// the rectangles the drawing reports, with the distance over its top-left corner.
#include "platform/FormSurface.h"
#include "shell/DistanceText.h"

#include <QWidget>

namespace shell {

class PlayField : public QWidget {
    Q_OBJECT
public:
    PlayField(plat::FormSurface& surface, QWidget* parent = nullptr);

    // The distance shown over the field; the empty text shows none.
    void SetDistance(const QString& text);
    const QString& Distance() const { return distance_.Text(); }
    // Where the distance is drawn, as large as a label fitted to it.
    QRect DistanceRect() const { return distance_.Rect(); }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    plat::FormSurface& surface_;
    DistanceText distance_;
};

}  // namespace shell
