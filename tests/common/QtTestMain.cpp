// GoogleTest main for tests that need a QApplication: the offscreen platform, so window tests
// run without a display (test discovery runs the binaries at build time too).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
