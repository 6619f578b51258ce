// The preview's zoom: the bounds 0.8 and 2.5 hold for every way of zooming,
// and the point under the window centre (or the pointer) stays put.

#include "MediaPreviewZoom.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quelt;

namespace {

constexpr double kEps = 1e-6;

TEST(MediaPreviewZoom, ButtonStepsStopAtTheBoundsAndKeepTheWindowCentre)
{
    struct Case {
        const char *steps; // '+' zoom in, '-' zoom out
        double scale;
        bool lastTaken;
    };
    const Case cases[] = {
        {"+", 1.5, true},
        {"++", 2.25, true},
        {"+++", 2.5, true}, // 3.375 would pass the bound: stops on it
        {"++++", 2.5, false},
        {"-", 0.8, true},
        {"--", 0.8, false},
        {"+-", 1.2, true},
        {"+++--", 1.6, true},
        {"+++------", 0.8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        MediaPreviewZoom zoom;
        zoom.setViewport(QSizeF(1000, 600));
        const QPointF centre(500, 300);
        const QPointF under = zoom.toScene(centre);
        bool taken = false;
        for (const char *s = c.steps; *s; ++s)
            taken = *s == '+' ? zoom.zoomIn() : zoom.zoomOut();
        EXPECT_NEAR(zoom.scale(), c.scale, kEps);
        EXPECT_NEAR(zoom.transform()(0, 0), c.scale, 1e-5);
        EXPECT_EQ(taken, c.lastTaken);
        const QPointF after = zoom.toScene(centre);
        EXPECT_NEAR(after.x(), under.x(), 1e-6);
        EXPECT_NEAR(after.y(), under.y(), 1e-6);
        // The matrix draws that scene point at the centre too.
        const QPointF drawn = zoom.transform().map(after);
        EXPECT_NEAR(drawn.x(), 500, 1e-3);
        EXPECT_NEAR(drawn.y(), 300, 1e-3);
    }
}

TEST(MediaPreviewZoom, WheelAndPinchKeepThePointerPointAndTheBounds)
{
    MediaPreviewZoom zoom;
    zoom.setViewport(QSizeF(800, 600));
    zoom.pan(40, -20);
    const QPointF pointer(100, 450);
    const QPointF under = zoom.toScene(pointer);
    EXPECT_TRUE(zoom.zoomAt(10, pointer.x(), pointer.y()));
    EXPECT_DOUBLE_EQ(zoom.scale(), 2.5);
    EXPECT_NEAR(zoom.toScene(pointer).x(), under.x(), 1e-6);
    EXPECT_NEAR(zoom.toScene(pointer).y(), under.y(), 1e-6);
    EXPECT_FALSE(zoom.zoomAt(1.1, 0, 0));
    EXPECT_TRUE(zoom.zoomAt(0.01, 300, 300));
    EXPECT_DOUBLE_EQ(zoom.scale(), 0.8);
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)})
        EXPECT_FALSE(zoom.zoomAt(bad, 1, 1)) << bad;
    EXPECT_DOUBLE_EQ(zoom.scale(), 0.8);
}

TEST(MediaPreviewZoom, PanMovesTheLayerAndResetGoesBackToIdentity)
{
    MediaPreviewZoom zoom;
    zoom.setViewport(QSizeF(800, 600));
    zoom.zoomIn();
    zoom.pan(30, -10);
    zoom.pan(std::nan(""), 5);
    const QPointF origin = zoom.transform().map(QPointF(0, 0));
    EXPECT_NEAR(origin.x(), 400 - 400 * 1.5 + 30, 1e-3);
    EXPECT_NEAR(origin.y(), 300 - 300 * 1.5 - 10, 1e-3);
    zoom.reset();
    EXPECT_TRUE(zoom.transform().isIdentity());
}

} // namespace
