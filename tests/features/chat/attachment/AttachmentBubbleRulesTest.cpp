// Which bubble draws an attachment, the file row's size line from others'
// numbers, and the corner radii of the image bubbles.

#include "AttachmentBubbleRules.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

// Checks the rules that decide from a message's content how its attachment is drawn, what size
// line it gets and how its corners are rounded. The first two tests parse JSON text into the
// QVariantMap that the rules take, so malformed values from other clients reach them as they would
// arrive. The corner test passes plain flags instead. No view, storage or server takes part, and
// the tests share no state.
QVariantMap content(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

TEST(AttachmentBubbleRules, ImagesFilesAndTextByTheirContent)
{
    struct Case {
        const char *json;
        bool image;
        bool file;
        bool thumbnail;
    };
    // Media counts whether it sits in a plain "url" or in an encrypted "file" object, but a media
    // msgtype is needed too. An image whose url is the number 42 is drawn by neither bubble, while
    // a file whose info is malformed still gets its row, because its url is usable. A thumbnail
    // must declare an image type: text/html does not count.
    const Case cases[] = {
        {R"({"msgtype":"m.image","body":"a.png","url":"mxc://hs/a","info":{"mimetype":"image/png"}})", true, false,
         false},
        {R"({"msgtype":"m.image","body":"a.png","file":{"url":"mxc://hs/a"},"info":{"mimetype":"image/jpeg"}})", true,
         false, false},
        {R"({"msgtype":"m.file","body":"r.pdf","url":"mxc://hs/r","info":{"mimetype":"application/pdf"}})", false, true,
         false},
        {R"({"msgtype":"m.video","body":"v.mp4","url":"mxc://hs/v","info":{"mimetype":"video/mp4",)"
         R"("thumbnail_url":"mxc://hs/t","thumbnail_info":{"mimetype":"image/jpeg"}}})",
         false, true, true},
        {R"({"msgtype":"m.file","body":"x","url":"mxc://hs/x","info":{"thumbnail_url":"mxc://hs/t",)"
         R"("thumbnail_info":{"mimetype":"text/html"}}})",
         false, true, false},
        {R"({"msgtype":"m.image","body":"no media"})", false, false, false},
        {R"({"msgtype":"m.image","body":"a","url":42,"info":{"mimetype":"image/png"}})", false, false, false},
        {R"({"msgtype":"m.file","body":"a","url":"mxc://hs/a","info":{"mimetype":["image/png"]}})", false, true,
         false},
        {R"({"msgtype":"m.file","body":"a","url":"mxc://hs/a","info":"image"})", false, true, false},
        {R"({"msgtype":"m.text","body":"hello"})", false, false, false},
        // A room picture: media, but no media message.
        {R"({"url":"mxc://hs/avatar","info":{"mimetype":"image/png"}})", false, false, false},
        {R"({"msgtype":"m.text","body":"x","url":"mxc://hs/x","info":{"mimetype":"image/png"}})", false, false, false},
    };
    for (const Case &c : cases) {
        // Names the failing JSON in the output, as the three checks below are the same for each
        // row.
        SCOPED_TRACE(c.json);
        const QVariantMap m = content(c.json);
        EXPECT_EQ(AttachmentBubbleRules::isImage(m), c.image);
        EXPECT_EQ(AttachmentBubbleRules::isFile(m), c.file);
        EXPECT_EQ(AttachmentBubbleRules::hasImageThumbnail(m), c.thumbnail);
    }
}

TEST(AttachmentBubbleRules, TheSizeLineShowsOnlyAWholeByteCount)
{
    struct Case {
        const char *json;
        const char *expected;
    };
    // Zero is a real size and gives "0 bytes", while a missing one gives an empty line. 1536 /
    // 1024 gives "1.5 KB". The same number as a string is refused, as are negative, fractional and
    // boolean values, and 1e300 is far beyond any 64-bit byte count.
    const Case cases[] = {
        {R"({"info":{"size":1536}})", "1.5 KB"},
        {R"({"info":{"size":0}})", "0 bytes"},
        {R"({"info":{}})", ""},
        {R"({})", ""},
        {R"({"info":{"size":"1536"}})", ""},
        {R"({"info":{"size":-5}})", ""},
        {R"({"info":{"size":1.5}})", ""},
        {R"({"info":{"size":true}})", ""},
        {R"({"info":{"size":1e300}})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AttachmentBubbleRules::sizeText(content(c.json)), QString::fromUtf8(c.expected));
    }
}

TEST(AttachmentBubbleRules, CornersFollowTheOuterSideAndTheRun)
{
    using L = QList<int>;
    // own, leftAligned, joinedTop, joinedBottom, noInfo -> [tl, tr, bl, br]
    EXPECT_EQ(AttachmentBubbleRules::imageCorners(false, false, false, false, true), L({16, 16, 16, 16}));
    // Another sender's message in the middle of a run: both left corners shrink to 8, the right
    // ones stay 16.
    EXPECT_EQ(AttachmentBubbleRules::imageCorners(false, false, true, true, true), L({8, 16, 8, 16}));
    // The same run for an own message mirrors it, so the right corners shrink.
    EXPECT_EQ(AttachmentBubbleRules::imageCorners(true, false, true, true, true), L({16, 8, 16, 8}));
    // An own message that is left aligned follows the left side, and only its joined top corner
    // shrinks.
    EXPECT_EQ(AttachmentBubbleRules::imageCorners(true, true, true, false, true), L({8, 16, 16, 16}));
    // Something under the image (reactions): its bottom corner stays 16
    // even when the next message is by the same sender.
    EXPECT_EQ(AttachmentBubbleRules::imageCorners(true, false, false, true, false), L({16, 16, 16, 16}));
    // The bubble around the image does shrink its joined bottom corner: own and joined below gives
    // 8 at the bottom right.
    EXPECT_EQ(AttachmentBubbleRules::bubbleCorners(true, false, false, true), L({16, 16, 16, 8}));
    EXPECT_EQ(AttachmentBubbleRules::bubbleCorners(false, false, true, false), L({8, 16, 16, 16}));
}

} // namespace
