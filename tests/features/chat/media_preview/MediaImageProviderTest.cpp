// The decoder of cached attachments: pictures scaled down (never up) to
// their bound, refused beyond the allocation limit, read only when the
// application made their address, and kept within the cache's byte bound.

#include "MediaImageProvider.h"

#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace quelt;

namespace {

// The provider is checked through pictures of known size: a test writes a one-colour PNG into a
// temporary directory, asks for it and compares the size that comes back. Most go through
// request(), which takes an address from sourceFor(), strips the scheme and provider name, and
// waits for the asynchronous response. The allocation limit is tested on the static decode()
// instead, with no provider or address. An address has to come from sourceFor() before the
// provider reads the file behind it.
QString writePng(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    image.save(path, "PNG");
    return path;
}

// Asks the provider for an address and waits for the answer.
QImage request(MediaImageProvider &provider, const QString &source, QSize requested = {})
{
    const QString prefix = QStringLiteral("image://%1/").arg(QLatin1String(MediaImageProvider::kProviderId));
    EXPECT_TRUE(source.startsWith(prefix)) << source.toStdString();
    const QString id = source.mid(prefix.size());
    // The caller owns both the response and the texture factory, so each goes into a unique_ptr.
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, requested));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // A time-out gives a null image of size 0 by 0, so the caller's size check fails instead of
    // the test hanging.
    if (!finished.wait(10'000))
        return {};
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

TEST(MediaImageProvider, DecodesScaledDownWithinItsBound)
{
    QTemporaryDir dir;
    MediaImageProvider provider;
    const QString big = writePng(dir.filePath("big.png"), QSize(2000, 1000));
    const QString small = writePng(dir.filePath("small.png"), QSize(100, 50));
    struct Case {
        QString path;
        int side;
        QSize requested;
        QSize expected;
    };
    // Side 0 sets no bound. With both a side and a requested size the tighter one wins, and the
    // ratio is kept: 2000x1000 into 900x800 gives 900x450.
    const Case cases[] = {
        {big, 600, {}, QSize(600, 300)},
        {big, 0, {}, QSize(2000, 1000)},
        {big, 0, QSize(900, 800), QSize(900, 450)},
        {big, 600, QSize(300, 300), QSize(300, 150)},
        {small, 600, {}, QSize(100, 50)}, // never enlarged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(request(provider, MediaImageProvider::sourceFor(c.path, c.side), c.requested).size(), c.expected);
    }
}

TEST(MediaImageProvider, AnAddressNotMadeByTheApplicationReadsNothing)
{
    QTemporaryDir dir;
    MediaImageProvider provider;
    const QString secret = writePng(dir.filePath("secret.png"), QSize(10, 10));
    const QString handMade = QStringLiteral("0/") + QString::fromLatin1(QUrl::toPercentEncoding(secret));
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(handMade, {}));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    ASSERT_TRUE(finished.wait(10'000));
    // The same file is read below through sourceFor(), so the error here comes from the address
    // and not from the picture.
    EXPECT_FALSE(response->errorString().isEmpty());
    // Once the application shows it, it is read.
    EXPECT_EQ(request(provider, MediaImageProvider::sourceFor(secret, 0)).size(), QSize(10, 10));
}

TEST(MediaImageProvider, PicturesBeyondTheAllocationLimitAreRefused)
{
    QTemporaryDir dir;
    const QString huge = writePng(dir.filePath("huge.png"), QSize(4000, 3000)); // 48 MB decoded
    // At 4 bytes a pixel, 4000x3000 takes 48,000,000 bytes, which lies between the two limits of
    // 16 and 64. Scaled to 400x300 it needs 480,000.
    EXPECT_TRUE(MediaImageProvider::decode(huge, {}, 16).isNull());
    EXPECT_EQ(MediaImageProvider::decode(huge, {}, 64).size(), QSize(4000, 3000));
    // Scaled down, it fits under the limit.
    EXPECT_EQ(MediaImageProvider::decode(huge, QSize(400, 400), 16).size(), QSize(400, 300));
}

TEST(MediaImageProvider, TheDecodedCacheStaysWithinItsBytes)
{
    QTemporaryDir dir;
    // One picture takes 600 * 400 * 4 = 960,000 bytes, so three fit into 3,145,728 and a fourth
    // must push something out.
    MediaImageProvider provider(3 * 1024 * 1024); // about three 600x400 pictures
    for (int i = 0; i < 10; ++i) {
        const QString path = writePng(dir.filePath(QStringLiteral("p%1.png").arg(i)), QSize(600, 400));
        ASSERT_FALSE(request(provider, MediaImageProvider::sourceFor(path, 600)).isNull());
        EXPECT_LE(provider.cacheBytes(), provider.cacheLimit());
    }
    // A cache that kept nothing would pass the bound above, so it must also hold something.
    EXPECT_GT(provider.cacheBytes(), 0);
}

} // namespace
