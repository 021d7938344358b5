// The yardstick of the start-up benchmark: a Qt main window with nothing in it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
