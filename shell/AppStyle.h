#pragma once
// The program's style: the desktop's own, except that the menu bar's overflow arrow is drawn
// here instead of read from the style's picture files. Reading one makes Qt learn the picture's
// format by loading every image plug-in, which is most of what building the menu bar costs and
// nothing else the window needs.
#include <QProxyStyle>

namespace shell {

class AppStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace shell
