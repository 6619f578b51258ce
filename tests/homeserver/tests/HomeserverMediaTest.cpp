// Uploading media and fetching it back whole or as a thumbnail.
#include "HomeserverFixture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

using namespace quelt::tesths;
using namespace quelt::tesths::test;

// Uploads bytes through the media API and checks that they come back unchanged, as a thumbnail of
// a prepared size, or as the right error. The server name and media id are cut from the upload's
// content URI and appended to each endpoint's path. The first test takes one picture through
// downloads, thumbnails and failing requests; the second turns the server's authenticated media
// off and on again and compares which paths answer.
class HomeserverMediaTest : public HomeserverFixture
{
};

TEST_F(HomeserverMediaTest, UploadedImageComesBackWholeAndAsThumbnails)
{
    const User alice = registerUser(QStringLiteral("alice"));
    // Twice as wide as high, so the two methods can be told apart: a crop comes back square, a
    // scaled picture keeps the shape of 2 to 1.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    // The space in the file name is there on purpose: it has to return percent-encoded in the
    // Content-Disposition header.
    const HsReply uploaded = alice->raw("POST", QStringLiteral("/_matrix/media/v3/upload"), png,
                                        {{"filename", QStringLiteral("red dot.png")}}, "image/png");
    ASSERT_EQ(uploaded.status, 200) << uploaded.raw.constData();
    const QString uri = uploaded.str("content_uri");
    ASSERT_TRUE(uri.startsWith(QLatin1String("mxc://localhost/"))) << qPrintable(uri);
    const QString serverAndId = uri.mid(6);

    // HTTP header names ignore case, so the comparison does too. A missing header gives an empty
    // array, which then fails the check that asked for it.
    const auto header = [](const HsReply &r, const char *name) {
        for (const auto &[n, v] : r.headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QByteArray();
    };
    // The authenticated path needs a token; the older path does not.
    auto nobody = anonymous();
    EXPECT_EQ(nobody->get(QStringLiteral("/_matrix/client/v1/media/download/") + serverAndId).errcode(), QStringLiteral("M_MISSING_TOKEN"));
    for (const QString &path : {QStringLiteral("/_matrix/client/v1/media/download/"), QStringLiteral("/_matrix/media/v3/download/")}) {
        const HsReply whole = alice->get(path + serverAndId);
        EXPECT_EQ(whole.status, 200) << qPrintable(path);
        EXPECT_EQ(whole.raw, png) << qPrintable(path);
        EXPECT_EQ(header(whole, "Content-Type"), "image/png");
        EXPECT_TRUE(header(whole, "Content-Disposition").contains("red%20dot.png")) << header(whole, "Content-Disposition").constData();
    }

    struct Case
    {
        const char *method;
        int width;
        int height;
        QSize expected;
    };
    // Answered from the prepared sizes (32 and 96 cropped; 320x240, 640x480
    // and 800x600 scaled), the smallest one that covers the request.
    const Case cases[] = {
        {"crop", 20, 20, QSize(32, 32)},
        {"crop", 50, 50, QSize(96, 96)},      // fills the prepared box exactly
        {"crop", 480, 480, QSize(96, 96)},    // none covers it: the largest of the method
        {"scale", 50, 50, QSize(200, 100)},   // 320x240, but never larger than the original
        {"scale", 800, 800, QSize(200, 100)},
    };
    // Crop 50 by 50 is too big for the 32 box and gets 96. Scale 800 by 800 is covered by no box,
    // so the largest serves, and the original's 200 by 100 is the limit again.
    for (const Case &c : cases) {
        const HsReply thumb = alice->get(QStringLiteral("/_matrix/client/v1/media/thumbnail/") + serverAndId,
                                         {{"width", QString::number(c.width)}, {"height", QString::number(c.height)}, {"method", QLatin1String(c.method)}});
        ASSERT_EQ(thumb.status, 200) << c.method << " " << c.width;
        // Data that does not decode gives a null image of size 0 by 0, which matches none of the
        // cases.
        EXPECT_EQ(QImage::fromData(thumb.raw).size(), c.expected) << c.method << " " << c.width;
    }

    EXPECT_EQ(alice->get(QStringLiteral("/_matrix/client/v1/media/download/localhost/nope")).errcode(), QStringLiteral("M_NOT_FOUND"));
    EXPECT_EQ(alice->get(QStringLiteral("/_matrix/client/v1/media/thumbnail/") + serverAndId).errcode(), QStringLiteral("M_MISSING_PARAM"));
    EXPECT_GT(alice->get(QStringLiteral("/_matrix/client/v1/media/config")).json.value(QStringLiteral("m.upload.size")).toInteger(), 0);
    const HsReply text = alice->raw("POST", QStringLiteral("/_matrix/media/v3/upload"), "plain words", {}, "text/plain");
    EXPECT_EQ(alice->get(QStringLiteral("/_matrix/media/v3/thumbnail/") + text.str("content_uri").mid(6),
                         {{"width", QStringLiteral("10")}, {"height", QStringLiteral("10")}}).status, 400)
        << "no thumbnails of text";
}

TEST_F(HomeserverMediaTest, AServerWithoutAuthenticatedMediaServesOnlyTheOlderPaths)
{
    server.setAuthenticatedMedia(false);
    const User alice = registerUser(QStringLiteral("alice"));
    // Matrix v1.11 brought the authenticated media paths, so a server without them must not list
    // that version; clients choose their paths by this list.
    const QJsonArray versions = anonymous()->get(QStringLiteral("/_matrix/client/versions")).json.value(QStringLiteral("versions")).toArray();
    EXPECT_TRUE(versions.contains(QStringLiteral("v1.6")));
    EXPECT_FALSE(versions.contains(QStringLiteral("v1.11")));

    const HsReply uploaded = alice->raw("POST", QStringLiteral("/_matrix/media/v3/upload"), "words", {}, "text/plain");
    ASSERT_EQ(uploaded.status, 200);
    const QString serverAndId = uploaded.str("content_uri").mid(6);
    EXPECT_EQ(alice->get(QStringLiteral("/_matrix/media/v3/download/") + serverAndId).raw, "words");
    for (const QString &path : {QStringLiteral("/_matrix/client/v1/media/download/") + serverAndId,
                                QStringLiteral("/_matrix/client/v1/media/config")}) {
        // Alice sends a valid token, so M_UNRECOGNIZED speaks about the path itself and not about
        // a missing token or missing media.
        const HsReply unknown = alice->get(path);
        EXPECT_EQ(unknown.status, 404) << qPrintable(path);
        EXPECT_EQ(unknown.errcode(), QStringLiteral("M_UNRECOGNIZED")) << qPrintable(path);
    }
    // The switch acts on the running server: media uploaded while it was off is then served by the
    // newer path too.
    server.setAuthenticatedMedia(true);
    EXPECT_EQ(alice->get(QStringLiteral("/_matrix/client/v1/media/download/") + serverAndId).raw, "words");
}
