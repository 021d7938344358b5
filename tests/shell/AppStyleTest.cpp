/*
 * Checks that shell::AppStyle draws its own arrow for the toolbar extension buttons, on a clear 16
 * x 16 ground. The arrow mirrors for right-to-left layouts and turns a quarter for the vertical
 * button. Every other standard picture is the application style's own. Pictures are compared by
 * alpha alone, allowing 2 levels per pixel for rounded edges.
 */
#include "shell/AppStyle.h"

#include <QApplication>
#include <QStyleOption>
#include <QTransform>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Renders at 16 x 16 and converts to ARGB32, so pixel() yields alpha the same way whatever format
// the pixmap had.
QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

int InkedPixels(const QImage& image)
{
    // Any alpha above zero counts as ink; a fully covered 16 x 16 picture would give 256.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    return inked;
}

// The largest difference of one pixel's alpha between two pictures of the same size.
int LargestAlphaDifference(const QImage& a, const QImage& b)
{
    // Walks a's size only, so b must be at least as large as a.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return largest;
}

}  // namespace

TEST(AppStyle, TheMenuBarsOverflowArrowIsDrawnTheWayTheMenusLieAndEveryOtherPictureIsTheStylesOwn)
{
    shell::AppStyle style;
    const QImage right = Picture(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    ASSERT_EQ(right.size(), QSize(16, 16));
    // Drawn on a clear ground: some ink, most of the square transparent.
    EXPECT_GT(InkedPixels(right), 20);
    // Under half of the 256 pixels inked: an arrow, not a filled square.
    EXPECT_LT(InkedPixels(right), 16 * 16 / 2);
    EXPECT_NE(right, right.mirrored(true, false)) << "it points one way";

    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    const QImage left = Picture(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft));
    // The same drawing mirrored, up to the rounding of its edges.
    EXPECT_LE(LargestAlphaDifference(left, right.mirrored(true, false)), 2);
    const QImage down = Picture(style.standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
    EXPECT_EQ(InkedPixels(down), InkedPixels(right));
    // A 90-degree clockwise turn of the right arrow must give the downward one.
    EXPECT_LE(LargestAlphaDifference(down, right.transformed(QTransform().rotate(90))), 2);

    for (QStyle::StandardPixmap other : {QStyle::SP_MessageBoxWarning, QStyle::SP_TitleBarCloseButton,
                                         QStyle::SP_ArrowRight}) {
        // Only the extension buttons are redrawn; these three must come through unchanged.
        EXPECT_EQ(Picture(style.standardIcon(other)), Picture(QApplication::style()->standardIcon(other)))
            << other;
    }
}
