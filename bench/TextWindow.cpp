// The second yardstick of the start-up benchmark: a Qt main window that shows at once what the
// game's window shows, and nothing of the game. A menu bar of three menus in the font of the
// game's menus, over a 650 x 450 picture painted before the window shows. Against the bare window
// it prices text and a painted field; against it, the game prices what is its own.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

namespace {

class Picture : public QWidget {
public:
    Picture() : image_(650, 450, QImage::Format_RGB32)
    {
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < image_.width(); ++x)
                row[x] = qRgb(0, 0, y * 255 / image_.height());
        }
        setFixedSize(image_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("text"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(10);
    window.menuBar()->setFont(font);
    for (const char* title : {"ファイル", "設定", "ヘルプ"})
        window.menuBar()->addMenu(QString::fromUtf8(title))->addAction(QStringLiteral("…"));
    window.setCentralWidget(new Picture);
    window.show();
    return app.exec();
}
