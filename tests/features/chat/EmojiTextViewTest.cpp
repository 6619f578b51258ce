// A text view drawing a message through the emoji runs: the markup of the
// message stays text, and the emoji is drawn in colour by the emoji font.
#include "QmlTestHelper.h"

#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quelt::test;

namespace {

const char *const kView = R"(
import QtQuick
import Quelt.Features.Chat.Utils

Rectangle {
    width: 360; height: 60; color: "white"
    property string message
    Text {
        objectName: "label"
        x: 4; y: 4
        textFormat: Text.RichText
        font.pixelSize: 36
        color: "black"
        text: EmojiText.richText(parent.message)
    }
}
)";

// Pixels clearly coloured, as a colour emoji has and black text has not.
int colouredPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 120 && c.value() > 80)
                ++count;
        }
    }
    return count;
}

TEST(EmojiTextView, DrawsEmojiRunsInColourAndMarkupAsText)
{
    QmlTestHelper plain;
    QQuickItem *root = plain.load(QString::fromUtf8(kView), {{"message", QStringLiteral("<b>a</b> & b")}}, {360, 60});
    ASSERT_NE(root, nullptr);
    QQuickItem *label = plain.find(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    // The tags are shown, not applied.
    EXPECT_TRUE(label->property("text").toString().contains(QStringLiteral("&lt;b&gt;a&lt;/b&gt;")));
    EXPECT_EQ(colouredPixels(plain.window()->grabWindow()), 0);

    QmlTestHelper withEmoji;
    withEmoji.load(QString::fromUtf8(kView), {{"message", QString::fromUtf8("hi \xF0\x9F\x98\x80")}}, {360, 60});
    const QImage image = withEmoji.window()->grabWindow();
    withEmoji.saveScreenshot(QStringLiteral("emoji_text_view"));
    EXPECT_GT(colouredPixels(image), 50) << "the grinning face is drawn by the colour-emoji font";
}

} // namespace
