// GoogleTest main for tests that need a QApplication: the offscreen platform, so window tests
// run without a display (test discovery runs the binaries at build time too). Its one screen is
// a common desktop's 1920 x 1200, so that windows placed on the screen keep the places the
// tests give them.
#include <QApplication>
#include <QDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // In the current folder, named relatively: the platform's settings are separated by colons, so
    // the name may hold no drive letter.
    QTemporaryFile screens(QStringLiteral("offscreen-screens-XXXXXX.json"));
    if (screens.open()) {
        screens.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" + QDir::current().relativeFilePath(screens.fileName()).toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
