#pragma once
// The main window's client area below the menu bar: shows the field's screen image, repainting only
// the rectangles the drawing reports.
#include "platform/FormSurface.h"

#include <QWidget>

namespace shell {

class PlayField : public QWidget {
    Q_OBJECT
public:
    PlayField(plat::FormSurface& surface, QWidget* parent = nullptr);

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    plat::FormSurface& surface_;
};

}  // namespace shell
