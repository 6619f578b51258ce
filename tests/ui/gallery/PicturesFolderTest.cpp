/*
 * Checks the file-backed side of the gallery without any QML: how a folder becomes an album of
 * paged assets, and how thumbnails are sized, decoded and reported. The fixture writes real image
 * files with chosen ages into a temporary folder. Library calls return asynchronous results that
 * the tests await one by one, while thumbnail responses are observed through their finished signal
 * with a running event loop.
 */
#include "GalleryThumbnailProvider.h"
#include "PicturesFolderLibrary.h"

#include <Await.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

namespace quelt {
namespace {

// Provides a fresh, empty folder for each test, which the test without pictures relies on.
class PicturesFolder : public ::testing::Test {
protected:
    // Creates missing subfolders, writes the image in the named format and moves its modification
    // time back by ageSeconds. It uses EXPECT_TRUE because a function returning a value cannot use
    // ASSERT_TRUE. The absolute path it returns is compared directly with asset paths.
    QString write(const QString &relative, QSize size, const char *format, int ageSeconds)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, format));
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return QFileInfo(path).absoluteFilePath();
    }

    QTemporaryDir dir;
};

TEST_F(PicturesFolder, IsOneAlbumOfItsImagesNewestFirstInPages)
{
    // Ages of 300, 10 and 100 seconds match neither the order of writing nor that of names, so
    // only sorting by time gives new, middle, old. The subfolder and the upper-case suffix show
    // that both are included.
    const QString old = write(QStringLiteral("old.png"), {10, 10}, "PNG", 300);
    const QString newest = write(QStringLiteral("trip/new.jpg"), {10, 10}, "JPEG", 10);
    const QString middle = write(QStringLiteral("middle.PNG"), {10, 10}, "PNG", 100);
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    text.open(QIODevice::WriteOnly);
    text.write("not a picture");
    text.close();

    PicturesFolderLibrary library(dir.path());
    EXPECT_TRUE(test::await(library.requestAccess()));
    const auto albums = test::await(library.albums());
    ASSERT_EQ(albums.size(), 1);
    // Three and not four: the text file is not counted.
    EXPECT_EQ(test::await(library.assetCount(albums.first())), 3);

    // The arguments after the album are page number and page size: page 0 holds two pictures, page
    // 1 the remaining one, and page 2, past the end, is empty rather than an error.
    const auto first = test::await(library.assets(albums.first(), 0, 2));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0).path, newest);
    EXPECT_EQ(first.at(1).path, middle);
    const auto second = test::await(library.assets(albums.first(), 1, 2));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.at(0).path, old);
    EXPECT_TRUE(test::await(library.assets(albums.first(), 2, 2)).isEmpty());
}

TEST_F(PicturesFolder, WithoutPicturesThereIsNoAlbumAndWhatCannotBeListedIsRefused)
{
    PicturesFolderLibrary empty(dir.path());
    EXPECT_TRUE(test::await(empty.requestAccess()));
    EXPECT_TRUE(test::await(empty.albums()).isEmpty());

    // A folder that does not exist is granted access and simply has no album.
    PicturesFolderLibrary missing(dir.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(test::await(missing.requestAccess()));
    EXPECT_TRUE(test::await(missing.albums()).isEmpty());

    // The file is a valid picture, so the refusal is due to its not being a folder.
    const QString file = write(QStringLiteral("not-a-folder.png"), {4, 4}, "PNG", 0);
    PicturesFolderLibrary notAFolder(file);
    EXPECT_FALSE(test::await(notAFolder.requestAccess()));
}

// The scale is the larger of the two side ratios, capped at 1. For 6000 by 4000 the height
// decides: 208 / 4000 = 0.052, and 6000 * 0.052 = 312. A 100 by 50 picture would need enlarging
// and so keeps its size.
TEST(GalleryThumbnails, CoverTheRequestedSquareWithoutEnlarging)
{
    struct Case {
        QSize original;
        QSize expected;
    };
    const Case cases[] = {
        {{6000, 4000}, {312, 208}},
        {{4000, 6000}, {208, 312}},
        {{208, 208}, {208, 208}},
        {{100, 50}, {100, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GalleryThumbnailProvider::coverSize(c.original, {208, 208}), c.expected)
            << c.original.width() << "x" << c.original.height();
}

TEST_F(PicturesFolder, ALargePhotoIsDecodedAtThumbnailSizeOffTheUiThread)
{
    const QString path = write(QStringLiteral("big.jpg"), {6000, 4000}, "JPEG", 0);
    EXPECT_EQ(GalleryThumbnailProvider::makeThumbnail(path, {208, 208}).size(), QSize(312, 208));

    GalleryThumbnailProvider provider;
    // The id is the side length, a slash and the path. Percent-encoding also escapes the slashes
    // in the path, so the first slash is the only separator. The request itself passes no size.
    const QString id = QStringLiteral("208/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    QQuickImageResponse *response = provider.requestImageResponse(id, QSize());
    QThread *finishedOn = nullptr;
    bool finished = false;
    // A direct connection runs the lambda on the thread that emits the signal. An automatic one
    // would queue it to the response's own thread and hide where the work ended.
    QObject::connect(
        response, &QQuickImageResponse::finished, response,
        [&] {
            finishedOn = QThread::currentThread();
            finished = true;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_NE(finishedOn, QThread::currentThread());
    // The caller owns the texture factory, as it does the response deleted at the end.
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    EXPECT_EQ(factory->image().size(), QSize(312, 208));
    EXPECT_TRUE(response->errorString().isEmpty());
    delete response;
}

// A failed decode must still emit finished, since a QML image would otherwise stay loading for
// good; the failure is told by a non-empty error string. The file has a JPEG name but plain text
// inside.
TEST_F(PicturesFolder, APictureThatDoesNotDecodeEndsItsThumbnailWithAnError)
{
    const QString path = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("this is not a JPEG");
    file.close();

    GalleryThumbnailProvider provider;
    const QString id = QStringLiteral("208/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize()));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_FALSE(response->errorString().isEmpty());
}

} // namespace
} // namespace quelt
