#include "QmlTestHelper.h"
#include "VideoFrameItem.h"

#include <QImage>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cstring>

using namespace quelt;

namespace {

// A wide frame: green outer quarters, then red and blue halves of the middle.
QVideoFrame stripedFrame()
{
    QImage image(64, 32, QImage::Format_RGBA8888);
    for (int x = 0; x < 64; ++x) {
        const QColor color = x < 16 || x >= 48 ? Qt::green : x < 32 ? Qt::red : Qt::blue;
        for (int y = 0; y < 32; ++y)
            image.setPixelColor(x, y, color);
    }
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), image.width() * 4);
    frame.unmap();
    return frame;
}

} // namespace

// The camera's live picture where Qt Quick draws in software (as in these
// tests): the frames reach the screen, filling the view and cropped to keep
// their proportions.
TEST(VideoFrameItemTest, FramesFromTheSinkAreDrawnFillingTheItemCropped)
{
    test::QmlTestHelper helper;
    QQuickItem *root = helper.load(QStringLiteral(R"(
import QtQuick
import Quelt.Logic.Media
Rectangle {
    color: "white"
    VideoFrameItem { objectName: "frames"; x: 10; y: 10; width: 100; height: 100 }
}
)"),
                                   {}, QSize(120, 120));
    ASSERT_NE(root, nullptr);
    auto *frames = qobject_cast<VideoFrameItem *>(helper.find(QStringLiteral("frames")));
    ASSERT_NE(frames, nullptr);
    ASSERT_NE(frames->videoSink(), nullptr);

    const auto colorAt = [&](int x, int y) { return helper.window()->grabWindow().pixelColor(x, y); };
    EXPECT_FALSE(frames->hasFrame());
    EXPECT_EQ(colorAt(60, 60), QColor(Qt::white)); // nothing drawn before a frame

    frames->videoSink()->setVideoFrame(stripedFrame());
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return frames->hasFrame(); }));
    // The square shows the middle of the frame: red then blue, and none of
    // the green quarters (a stretched frame would show them at the sides).
    EXPECT_EQ(colorAt(30, 60), QColor(Qt::red));
    EXPECT_EQ(colorAt(90, 60), QColor(Qt::blue));
    EXPECT_EQ(colorAt(12, 60), QColor(Qt::red));
    EXPECT_EQ(colorAt(107, 60), QColor(Qt::blue));
    EXPECT_EQ(colorAt(5, 60), QColor(Qt::white)); // nothing outside the item

    // An empty frame (the camera stopped) clears the picture.
    frames->videoSink()->setVideoFrame(QVideoFrame());
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return !frames->hasFrame(); }));
    EXPECT_EQ(colorAt(60, 60), QColor(Qt::white));
}
