/*
 * Exercises the geometry behind the crop frame: fitting a turned picture into a box, finding which
 * part of the frame a press takes hold of, and working out the new square for a drag. Inputs and
 * results are plain sizes, points and rectangles, so the cases can be listed without a controller
 * or a window. The tests of hits, moves and corner drags share a crop from (100, 100) to (300,
 * 300).
 */
#include "CropGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace quelt {
namespace {

using namespace CropGeometry;

// Used as the largest side, infinity leaves the view's edges as the upper limit.
constexpr double unbounded = std::numeric_limits<double>::infinity();

TEST(CropGeometry, DisplayBoxKeepsTheTurnedPicturesProportions)
{
    EXPECT_EQ(displaySize({800, 600}, {400, 300}, CropRotation::up), QSizeF(800, 600));
    EXPECT_EQ(displaySize({800, 400}, {400, 300}, CropRotation::up), QSizeF(400.0 * 4 / 3, 400));
    // Turned left, the picture is 300 by 400, so a height of 600 gives a width of 600 * 3 / 4 =
    // 450.
    EXPECT_EQ(displaySize({800, 600}, {400, 300}, CropRotation::left), QSizeF(450, 600));
    EXPECT_EQ(displaySize({300, 600}, {400, 300}, CropRotation::down), QSizeF(300, 225));
}

TEST(CropGeometry, HitTestPrefersCornersThenTheInside)
{
    const QRectF crop(100, 100, 200, 200);
    struct Case {
        QPointF point;
        bool anywhere;
        CornerType expected;
    };
    // A corner's square reaches 25 to either side, here from 75 up to but not including 125, and
    // is tested before the inside. The last two rows use the same point to show that anywhere
    // turns a miss into a move.
    const Case cases[] = {
        {{100, 100}, false, CornerType::UpperLeft},
        {{124, 124}, false, CornerType::UpperLeft}, // inside the crop, still the corner's square
        {{75, 75}, false, CornerType::UpperLeft},   // the square's lower bound is inside
        {{125, 100}, false, CornerType::Move},      // the square's upper bound is outside
        {{299, 101}, false, CornerType::UpperRight},
        {{310, 310}, false, CornerType::LowerRight},
        {{90, 320}, false, CornerType::LowerLeft},
        {{200, 200}, false, CornerType::Move},
        {{300, 200}, false, CornerType::None}, // the right edge is outside
        {{20, 20}, false, CornerType::None},
        {{20, 20}, true, CornerType::Move},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hitTest(c.point, crop, c.anywhere), c.expected)
            << c.point.x() << "," << c.point.y() << " " << toString(c.expected).toStdString();
}

TEST(CropGeometry, MovingKeepsTheSizeAndStaysInTheView)
{
    const QRectF crop(100, 100, 200, 200);
    const QSizeF view(500, 400);
    EXPECT_EQ(moveArea({150, 120}, crop, view), QRectF(150, 120, 200, 200));
    EXPECT_EQ(moveArea({-40, -5}, crop, view), QRectF(0, 0, 200, 200));
    // The new upper left corner can go no further than 500 - 200 = 300 across and 400 - 200 = 200
    // down.
    EXPECT_EQ(moveArea({900, 900}, crop, view), QRectF(300, 200, 200, 200));
    // A move is measured from the upper left corner, the same point that moveArea takes.
    EXPECT_EQ(referencePoint(CornerType::Move, crop), QPointF(100, 100));
    EXPECT_EQ(referencePoint(CornerType::LowerRight, crop), QPointF(300, 300));
}

TEST(CropGeometry, CornerDragsStaySquareWithinLimitsAndInside)
{
    const QRectF crop(100, 100, 200, 200);
    const QSizeF view(500, 400);
    struct Case {
        const char *what;
        CornerType corner;
        QPointF p;
        double minSide;
        double maxSide;
        QRectF expected;
    };
    // The corner opposite the dragged one stays put, and the side is the smaller of the two
    // distances to it. In the first case these are 260 and 230, so the side is 230. In the maximum
    // case they are 400 and 300, cut to 250, so the top becomes 300 - 250 = 50.
    const Case cases[] = {
        {"grow from the lower right: the shorter side wins", CornerType::LowerRight, {360, 330}, 100, unbounded,
         QRectF(100, 100, 230, 230)},
        {"shrink from the upper left", CornerType::UpperLeft, {150, 170}, 100, unbounded,
         QRectF(170, 170, 130, 130)},
        {"never below the minimum", CornerType::UpperLeft, {290, 290}, 100, unbounded, QRectF(200, 200, 100, 100)},
        {"never past the view's edges", CornerType::LowerRight, {900, 900}, 100, unbounded,
         QRectF(100, 100, 300, 300)},
        {"never above the maximum", CornerType::UpperRight, {500, 0}, 100, 250, QRectF(100, 50, 250, 250)},
        {"lower left: the shorter side wins", CornerType::LowerLeft, {90, 380}, 100, unbounded,
         QRectF(90, 100, 210, 210)},
        {"upper left cannot leave the view", CornerType::UpperLeft, {-50, -80}, 100, unbounded,
         QRectF(0, 0, 300, 300)},
    };
    for (const Case &c : cases) {
        const QRectF got = moveCorner(c.corner, c.p, crop, view, c.minSide, c.maxSide);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.x() << "," << got.y() << " " << got.width() << "x"
                                   << got.height();
        // These rules are checked apart from the expected rectangle, so a mistaken row in the
        // table would show too.
        EXPECT_DOUBLE_EQ(got.width(), got.height()) << c.what;
        EXPECT_GE(got.width(), c.minSide) << c.what;
        EXPECT_GE(got.left(), 0) << c.what;
        EXPECT_GE(got.top(), 0) << c.what;
        EXPECT_LE(got.right(), view.width()) << c.what;
        EXPECT_LE(got.bottom(), view.height()) << c.what;
    }
}

} // namespace
} // namespace quelt
