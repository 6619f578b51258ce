/*
 * Drives the avatar editor's model from input to output: a photo goes in through setPhoto, is
 * decoded asynchronously into the crop controller, and comes back from saveAsync as a cropped PNG
 * photo. Some tests carry the picture's bytes in memory, others write files to a temporary
 * directory so that the model has to read them itself. Success is seen by polling the controller
 * for an image, failure by the failed signal together with failure(). A spy is attached before the
 * call whose signals it counts, since a refusal can be reported before setPhoto returns.
 */
#include "AvatarEditorModel.h"

#include <Await.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace quelt {
namespace {

// PNG is lossless, so a colour put in here can be compared exactly after decoding.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The photo carries its bytes, so no file has to exist at its path. The name is empty by default,
// which lets a test see the name that saving fills in.
Photo photoOf(const QImage &image, const QString &name = {})
{
    Photo photo;
    photo.path = QStringLiteral("/pictures/a.png");
    photo.id = QStringLiteral("id-1");
    photo.name = name;
    photo.mimeType = QStringLiteral("image/png");
    photo.bytes = png(image);
    photo.size = photo.bytes.size();
    return photo;
}

// Runs the event loop while waiting, because decoding finishes asynchronously. Gives false after
// five seconds, and callers assert on that since their next steps need a loaded picture.
bool waitForImage(AvatarEditorModel &model)
{
    return QTest::qWaitFor([&] { return model.controller()->hasImage(); }, 5000);
}

TEST(AvatarEditorModel, DoneGivesAPngPhotoOfTheChosenSquare)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(image)));
    ASSERT_TRUE(waitForImage(model));
    QSignalSpy saved(&model, &AvatarEditorModel::saved);

    const auto result = test::await(model.saveAsync());
    ASSERT_TRUE(result.has_value());
    // The photo came without a name, so saving falls back to image.png, while path and id are
    // carried over from the original.
    EXPECT_EQ(result->name, QStringLiteral("image.png"));
    EXPECT_EQ(result->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(result->size, result->bytes.size());
    EXPECT_EQ(result->path, QStringLiteral("/pictures/a.png"));
    EXPECT_EQ(result->id, QStringLiteral("id-1"));
    const QImage decoded = QImage::fromData(result->bytes, "PNG");
    // The untouched crop of a 400 by 300 picture is its largest centred square, 300 by 300.
    EXPECT_EQ(decoded.size(), QSize(300, 300));
    EXPECT_EQ(QColor(decoded.pixel(150, 150)), QColor(Qt::red));
    // The caller closes the editor: the busy state stays.
    EXPECT_TRUE(model.saving());
    // Asserted rather than expected, because at(0) below would be out of range without an
    // emission.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(PhotoValue::unwrap(saved.at(0).at(0)), result);
}

TEST(AvatarEditorModel, ANamedPhotoKeepsItsName)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(50, 80, QImage::Format_RGB32), QStringLiteral("me.png"))));
    ASSERT_TRUE(waitForImage(model));
    // The turn makes the displayed picture 80 by 50 and resets the crop to the largest square,
    // whose side is the shorter one, 50.
    model.controller()->rotate();
    const auto result = test::await(model.saveAsync());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->name, QStringLiteral("me.png"));
    EXPECT_EQ(QImage::fromData(result->bytes).size(), QSize(50, 50));
}

TEST(AvatarEditorModel, APhotoOverTheLimitFailsAtOnceInsteadOfLoadingForever)
{
    Photo photo;
    photo.name = QStringLiteral("huge.jpg");
    photo.size = BaseFile::maxBytes + 1; // the picker leaves the bytes out
    AvatarEditorModel model;
    QSignalSpy failed(&model, &AvatarEditorModel::failed);
    model.setPhoto(PhotoValue::wrap(photo));
    // No event loop runs between setPhoto and this check, so the failure has to be emitted inside
    // setPhoto itself.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::TooLarge);
    EXPECT_FALSE(model.controller()->hasImage());
    // With no picture loaded, saving ends with an empty result instead of leaving its caller
    // waiting.
    EXPECT_FALSE(test::await(model.saveAsync()).has_value());
}

TEST(AvatarEditorModel, BytesThatAreNoPictureFail)
{
    Photo photo;
    photo.bytes = QByteArray("not a picture");
    photo.size = photo.bytes.size();
    AvatarEditorModel model;
    QSignalSpy failed(&model, &AvatarEditorModel::failed);
    model.setPhoto(PhotoValue::wrap(photo));
    // The condition is tested before any waiting, so a failure emitted during setPhoto counts as
    // well as a later one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::Unreadable);
}

TEST(AvatarEditorModel, AFailedEncodingReportsAndLetsTheUserTryAgain)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(40, 40, QImage::Format_RGB32))));
    ASSERT_TRUE(waitForImage(model));
    // An empty array is how an encoder tells the model that it failed.
    model.setEncoder([](const QImage &) { return QByteArray(); });
    QSignalSpy saved(&model, &AvatarEditorModel::saved);
    QSignalSpy failed(&model, &AvatarEditorModel::failed);

    EXPECT_FALSE(test::await(model.saveAsync()).has_value());
    EXPECT_EQ(saved.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::EncodingFailed);
    // Unlike after a successful save, the busy state ends here, and the picture stays loaded, so
    // the second attempt below needs no new setPhoto.
    EXPECT_FALSE(model.saving());

    model.setEncoder(&AvatarEditorModel::encodePng);
    EXPECT_TRUE(test::await(model.saveAsync()).has_value());
    EXPECT_EQ(saved.count(), 1);
}

// A picker may describe a picture without reading it: the editor decodes it
// from its file, refusing in words one over the size limit or one whose
// header describes more pixels than fit unpacked, before any pixel is
// unpacked, and decoding a large one scaled down.
TEST(AvatarEditorModel, APictureDescribedByItsPathIsDecodedWithinBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    using Failure = AvatarEditorModel::Failure;
    struct Case {
        const char *what;
        QString name;
        QByteArray content;
        qint64 sparseSize; // grown to this length when above zero
        qint64 describedSize; // what the picker measured; -1: the true length
        Failure failure;
        QSize shown;
    };
    // The sides are 4 to 1. Scaled down so that the longer one is 4096, the shorter becomes 1500 *
    // 4096 / 6000 = 1024.
    QImage wide(6000, 1500, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    // The grown case describes 1000 bytes while the file is one byte over the limit, so the model
    // must look at the real length and not rely on the description. The pgm file is 83 bytes long
    // but its header announces 900 million pixels, so its small size says nothing about the memory
    // it would take.
    const std::vector<Case> cases{
        {"a picture", "plain.png", png(QImage(600, 400, QImage::Format_RGB32)), 0, -1, Failure::None, {600, 400}},
        {"a wide picture, decoded scaled", "wide.png", png(wide), 0, -1, Failure::None, {4096, 1024}},
        {"over the size limit", "huge.png", png(QImage(8, 8, QImage::Format_RGB32)), BaseFile::maxBytes + 1, -1,
         Failure::TooLarge, {}},
        {"grown over the limit after it was picked", "grown.png", png(QImage(8, 8, QImage::Format_RGB32)),
         BaseFile::maxBytes + 1, 1000, Failure::TooLarge, {}},
        {"a header of 30000 by 30000 pixels", "bomb.pgm",
         QByteArray("P5\n30000 30000\n255\n") + QByteArray(64, '\x7f'), 0, -1, Failure::TooManyPixels, {}},
        {"no picture", "notes.png", QByteArray("not a picture at all"), 0, -1, Failure::Unreadable, {}},
        {"gone", "gone.png", QByteArray(), -1, -1, Failure::Unreadable, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(c.name);
        // A negative sparseSize writes no file, which gives the case of a picture that is gone.
        if (c.sparseSize >= 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.content), c.content.size());
            if (c.sparseSize > 0) {
                // Extending the file by resize avoids building content of that length in memory.
                ASSERT_TRUE(file.resize(c.sparseSize));
            }
        }
        // The bytes stay empty, which is what makes the model turn to the path.
        Photo photo;
        photo.path = path;
        photo.name = c.name;
        photo.mimeType = QStringLiteral("image/png");
        photo.size = c.describedSize >= 0 ? c.describedSize : QFileInfo(path).size();
        // A model keeps to the first photo it is given, so the cases cannot share one.
        AvatarEditorModel model;
        QSignalSpy failed(&model, &AvatarEditorModel::failed);
        model.setPhoto(PhotoValue::wrap(photo));
        if (c.failure == Failure::None) {
            ASSERT_TRUE(waitForImage(model));
            EXPECT_EQ(model.controller()->bitmapSize(), c.shown);
            EXPECT_EQ(failed.count(), 0);
            const auto saved = test::await(model.saveAsync());
            ASSERT_TRUE(saved.has_value());
            EXPECT_FALSE(saved->bytes.isEmpty()) << "the crop goes out from memory";
        } else {
            // wait() answers to new emissions alone, so a failure already reported during setPhoto
            // has to be checked for first.
            ASSERT_TRUE(failed.count() == 1 || failed.wait(5000));
            EXPECT_EQ(model.failure(), c.failure);
            EXPECT_FALSE(model.controller()->hasImage());
        }
    }
}

// A FIFO picked in place of a picture fails without blocking the editor.
TEST(AvatarEditorModel, APipeInPlaceOfAPictureFails)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.png");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Photo photo;
    photo.path = fifo;
    photo.name = QStringLiteral("pipe.png");
    AvatarEditorModel model;
    QSignalSpy failed(&model, &AvatarEditorModel::failed);
    model.setPhoto(PhotoValue::wrap(photo));
    ASSERT_TRUE(failed.count() == 1 || failed.wait(5000));
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::Unreadable);
}

TEST(AvatarEditorModel, ThePhotoIsReadOnce)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(40, 20, QImage::Format_RGB32))));
    // The sizes differ so that the result tells which photo was decoded: 40 by 20 means that the
    // second call was ignored.
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(90, 90, QImage::Format_RGB32))));
    ASSERT_TRUE(waitForImage(model));
    EXPECT_EQ(model.controller()->bitmapSize(), QSize(40, 20));
}

} // namespace
} // namespace quelt
