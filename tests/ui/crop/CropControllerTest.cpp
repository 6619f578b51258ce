/*
 * Checks square cropping from the controller's crop rectangle and rotation down to the pixels cut
 * out. A crop is given in fractions from 0 to 1 of the displayed picture, that is after turning,
 * while getCroppedBitmap receives the stored, unturned picture and has to map between the two.
 * Rectangles and offsets are compared within a small tolerance, as they come from floating-point
 * arithmetic. The pixel tests take a picture of coloured blocks and use Qt's own copying and
 * turning as the reference.
 */
#include "CropController.h"
#include "CropGeometry.h"
#include "RectExtensions.h"

#include <Await.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>

#include <cmath>

namespace quelt {
namespace {

using namespace CropRotationExtension;

// Compares edge by edge within 1e-9, since an exact comparison could fail on the last bits of a
// division.
void expectRect(const QRectF &actual, const QRectF &expected, const char *what = "")
{
    constexpr double eps = 1e-9;
    EXPECT_NEAR(actual.left(), expected.left(), eps) << what;
    EXPECT_NEAR(actual.top(), expected.top(), eps) << what;
    EXPECT_NEAR(actual.right(), expected.right(), eps) << what;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), eps) << what;
}

// A picture of coloured 10 by 10 blocks, each block's colour telling where
// it came from, so any mix-up of rows, columns or turns shows.
QImage blocks(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Pixel (25, 13) lies in block (2, 1) and gets red 14, green 11 and blue 200. As 7 and 11
    // share no factor with 256, red and green do not repeat within 256 blocks, far more than the
    // pictures here have. The alternating blue sets neighbouring blocks clearly apart.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x / 10) * 7 % 256, (y / 10) * 11 % 256, ((x / 10) + (y / 10)) % 2 * 200));
    return image;
}

TEST(CropController, LoadingAPictureCropsTheLargestCentredSquare)
{
    CropController controller;
    QSignalSpy changed(&controller, &CropController::changed);
    controller.setImage(QImage(400, 300, QImage::Format_RGB32));
    // The square is 300 of the 400 pixels wide, so it runs from 50 / 400 = 0.125 to 350 / 400 =
    // 0.875 over the full height.
    expectRect(controller.crop(), QRectF(QPointF(0.125, 0), QPointF(0.875, 1)));
    EXPECT_EQ(controller.rotation(), CropRotation::up);
    EXPECT_EQ(controller.bitmapSize(), QSize(400, 300));
    // Picture, crop and rotation are settled under one signal.
    EXPECT_EQ(changed.count(), 1);

    CropController tall;
    tall.setImage(QImage(300, 400, QImage::Format_RGB32));
    expectRect(tall.crop(), QRectF(QPointF(0, 0.125), QPointF(1, 0.875)));
}

TEST(CropController, EachRotationTurnsAnticlockwiseAndResetsTheCrop)
{
    CropController controller;
    controller.setImage(QImage(400, 300, QImage::Format_RGB32));
    // 0.3 of 400 and 0.4 of 300 are both 120 pixels, so the controller has no reason to adjust it,
    // and the turn below must discard it.
    controller.setCrop(QRectF(0, 0, 0.3, 0.4)); // a moved, smaller square

    controller.rotate();
    EXPECT_EQ(controller.rotation(), CropRotation::left);
    EXPECT_EQ(controller.displayedSize(), QSize(300, 400));
    expectRect(controller.crop(), QRectF(QPointF(0, 0.125), QPointF(1, 0.875)), "left");

    const CropRotation order[] = {CropRotation::down, CropRotation::right, CropRotation::up};
    for (CropRotation expected : order) {
        // Moving the crop off centre before each turn shows that later turns reset it too, not
        // just the first.
        controller.setCrop(QRectF(0.1, 0.1, 0.2, 0.2));
        controller.rotate();
        EXPECT_EQ(controller.rotation(), expected) << toString(expected).toStdString();
        // Sideways the displayed picture is 300 by 400, so the margins of 0.125 go from left and
        // right to top and bottom.
        const QRectF square = isSideways(expected) ? QRectF(QPointF(0, 0.125), QPointF(1, 0.875))
                                                   : QRectF(QPointF(0.125, 0), QPointF(0.875, 1));
        expectRect(controller.crop(), square, qPrintable(toString(expected)));
    }
}

TEST(CropController, EveryCropIsSquareInPicturePixels)
{
    struct Case {
        QSize image;
        CropRotation turns; // number of anticlockwise turns applied first, as a rotation
        QRectF given;
        QRectF expected;
    };
    // In the first case the given area is 400 by 150 pixels, so the width becomes 150 / 400 =
    // 0.375 and the left edge (1 - 0.375) / 2 = 0.3125. In the second it is 120 by 300, so the
    // height becomes 120 / 300 = 0.4 and the top 0.3.
    const Case cases[] = {
        // Too wide: the width shrinks about the centre, top and height kept.
        {{400, 300}, CropRotation::up, QRectF(0, 0, 1, 0.5), QRectF(0.3125, 0, 0.375, 0.5)},
        // Too tall: the height shrinks about the centre, left and width kept.
        {{400, 300}, CropRotation::up, QRectF(0.2, 0, 0.3, 1), QRectF(0.2, 0.3, 0.3, 0.4)},
        // Already square in pixels: unchanged.
        {{400, 300}, CropRotation::up, QRectF(0.25, 0.1, 0.375, 0.5), QRectF(0.25, 0.1, 0.375, 0.5)},
        // Sideways the displayed picture is 300 by 400.
        {{400, 300}, CropRotation::left, QRectF(0, 0, 1, 1), QRectF(0, 0.125, 1, 0.75)},
    };
    for (const Case &c : cases) {
        CropController controller;
        controller.setImage(QImage(c.image, QImage::Format_RGB32));
        // The turn comes before setCrop, because turning would replace the given crop with the
        // centred square.
        if (c.turns == CropRotation::left)
            controller.rotate();
        controller.setCrop(c.given);
        expectRect(controller.crop(), c.expected);
        // Squareness is a matter of pixels: in fractions, a square crop of an oblong picture has
        // unequal sides.
        const QRectF px = RectExtensions::multiply(controller.crop(), QSizeF(controller.displayedSize()));
        EXPECT_NEAR(px.width(), px.height(), 1e-9);
    }
}

TEST(CropController, ValuesCompareByCropAndRotation)
{
    CropControllerValue a;
    CropControllerValue b{1, QRectF(0, 0, 1, 1), CropRotation::up, 100};
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or a QHash would keep them as different keys.
    EXPECT_EQ(qHash(a), qHash(b));
    b.rotation = CropRotation::down;
    EXPECT_FALSE(a == b);
    // Given a crop alone, copyWith keeps b's rotation.
    const CropControllerValue c = b.copyWith(QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(c.rotation, CropRotation::down);
    EXPECT_EQ(c.crop, QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(toString(CropRotation::left), QStringLiteral("CropRotation.left"));
}

TEST(CropRotationExtension, RotatedOffsetsMapDisplayedPointsToStoredPixels)
{
    // p is a fraction of the displayed picture, and the result is a position in the stored 400 by
    // 300 one. Upright it is 0.25 * 400 = 100 and 0.1 * 300 = 30. Turned right, the displayed y
    // runs along the stored width, 0.1 * 400 = 40, and the displayed x runs up the stored height,
    // (1 - 0.25) * 300 = 225. Turned left, both directions are reversed: 0.9 * 400 = 360 and 0.25
    // * 300 = 75.
    const QPointF p(0.25, 0.1);
    struct Case {
        CropRotation rotation;
        QPointF expected;
    };
    const Case cases[] = {
        {CropRotation::up, {100, 30}},
        {CropRotation::right, {40, 225}},
        {CropRotation::down, {300, 270}},
        {CropRotation::left, {360, 75}},
    };
    for (const Case &c : cases) {
        const QPointF got = getRotatedOffset(c.rotation, p, 400, 300);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9) << toString(c.rotation).toStdString();
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9) << toString(c.rotation).toStdString();
    }
}

TEST(CroppedBitmap, TheMiddleSquareOfA400By300Picture)
{
    const QImage image = blocks(400, 300);
    const QRectF crop(QPointF(0.125, 0), QPointF(0.875, 1));
    const QImage up = CropController::getCroppedBitmap(crop, image, CropRotation::up);
    ASSERT_EQ(up.size(), QSize(300, 300));
    // Comparing images takes their format into account, so the result is first brought to the
    // format of the source.
    EXPECT_EQ(up.convertToFormat(image.format()), image.copy(50, 0, 300, 300));

    // The same crop of a 300 by 400 stored picture turned right: the middle
    // square, turned a quarter clockwise.
    const QImage tall = blocks(300, 400);
    const QImage right = CropController::getCroppedBitmap(crop, tall, CropRotation::right);
    ASSERT_EQ(right.size(), QSize(300, 300));
    const QImage expected = tall.copy(0, 50, 300, 300).transformed(QTransform().rotate(90));
    EXPECT_EQ(right.convertToFormat(image.format()), expected);
}

// What the user sees: the stored picture turned by the rotation. A crop of
// the displayed picture must render the same pixels, for whole-pixel crops
// (copied) and fractional ones (painted through a transform).
TEST(CroppedBitmap, MatchesThePartOfTheTurnedPictureTheUserChose)
{
    // Both sides are multiples of 10, so the blocks stay on the same grid after a turn, which the
    // filter below relies on.
    const QImage stored = blocks(240, 160);
    // Upright, the second crop spans whole pixels from (60, 20) to (180, 60), while the third
    // starts at 0.1041 * 240 = 24.984, between two pixels.
    const QRectF crops[] = {
        QRectF(0, 0, 1, 1),
        QRectF(0.25, 0.125, 0.5, 0.25),
        QRectF(0.1041, 0.2083, 0.4167, 0.3125), // not on whole pixels
    };
    for (int r = 0; r < 4; ++r) {
        const auto rotation = CropRotation(r);
        const QImage displayed = stored.transformed(QTransform().rotate(angle(rotation)));
        for (const QRectF &crop : crops) {
            const QImage out = CropController::getCroppedBitmap(crop, stored, rotation);
            const QRectF px = RectExtensions::multiply(crop, QSizeF(displayed.size()));
            // Sizes round to the nearest pixel: 0.4167 of 240 is 100.008, which gives 100.
            ASSERT_EQ(out.width(), std::lround(px.width())) << r;
            ASSERT_EQ(out.height(), std::lround(px.height())) << r;
            // Compare at points well inside blocks so resampling at block
            // edges does not count.
            int compared = 0;
            for (int y = 0; y < out.height(); ++y) {
                for (int x = 0; x < out.width(); ++x) {
                    // The centre of an output pixel, moved by the crop's corner, is the point of
                    // the displayed picture that it should show.
                    const double dx = px.left() + x + 0.5;
                    const double dy = px.top() + y + 0.5;
                    const double fx = std::fmod(dx, 10.0);
                    const double fy = std::fmod(dy, 10.0);
                    // A point that passes is at least 3 pixels from its block's border, so
                    // blending with direct neighbours still gives the block's own colour.
                    if (fx < 3 || fx > 7 || fy < 3 || fy > 7)
                        continue;
                    ++compared;
                    ASSERT_EQ(QColor(out.pixel(x, y)).rgb(), QColor(displayed.pixel(int(dx), int(dy))).rgb())
                        << "rotation " << r << " crop " << crop.x() << "," << crop.y() << " at " << x << ","
                        << y;
                }
            }
            // Without this, a filter that skipped the whole output would let the test pass.
            EXPECT_GT(compared, 0);
        }
    }
}

TEST(CroppedBitmap, ControllerRendersOffTheCallingThread)
{
    CropController controller;
    controller.setImage(blocks(400, 300));
    controller.rotate();
    const QImage out = test::await(controller.croppedBitmap());
    EXPECT_EQ(out.size(), QSize(300, 300));

    CropController empty;
    // With no picture set, the caller gets an exception rather than a null image.
    EXPECT_THROW(test::await(empty.croppedBitmap()), std::logic_error);
}

} // namespace
} // namespace quelt
