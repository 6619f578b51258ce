#include "AvatarEditorModel.h"

#include <Await.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace quelt {
namespace {

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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
    EXPECT_EQ(result->name, QStringLiteral("image.png"));
    EXPECT_EQ(result->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(result->size, result->bytes.size());
    EXPECT_EQ(result->path, QStringLiteral("/pictures/a.png"));
    EXPECT_EQ(result->id, QStringLiteral("id-1"));
    const QImage decoded = QImage::fromData(result->bytes, "PNG");
    EXPECT_EQ(decoded.size(), QSize(300, 300));
    EXPECT_EQ(QColor(decoded.pixel(150, 150)), QColor(Qt::red));
    // The caller closes the editor: the busy state stays.
    EXPECT_TRUE(model.saving());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(PhotoValue::unwrap(saved.at(0).at(0)), result);
}

TEST(AvatarEditorModel, ANamedPhotoKeepsItsName)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(50, 80, QImage::Format_RGB32), QStringLiteral("me.png"))));
    ASSERT_TRUE(waitForImage(model));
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
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::TooLarge);
    EXPECT_FALSE(model.controller()->hasImage());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::Unreadable);
}

TEST(AvatarEditorModel, AFailedEncodingReportsAndLetsTheUserTryAgain)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(40, 40, QImage::Format_RGB32))));
    ASSERT_TRUE(waitForImage(model));
    model.setEncoder([](const QImage &) { return QByteArray(); });
    QSignalSpy saved(&model, &AvatarEditorModel::saved);
    QSignalSpy failed(&model, &AvatarEditorModel::failed);

    EXPECT_FALSE(test::await(model.saveAsync()).has_value());
    EXPECT_EQ(saved.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(model.failure(), AvatarEditorModel::Failure::EncodingFailed);
    EXPECT_FALSE(model.saving());

    model.setEncoder(&AvatarEditorModel::encodePng);
    EXPECT_TRUE(test::await(model.saveAsync()).has_value());
    EXPECT_EQ(saved.count(), 1);
}

TEST(AvatarEditorModel, ThePhotoIsReadOnce)
{
    AvatarEditorModel model;
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(40, 20, QImage::Format_RGB32))));
    model.setPhoto(PhotoValue::wrap(photoOf(QImage(90, 90, QImage::Format_RGB32))));
    ASSERT_TRUE(waitForImage(model));
    EXPECT_EQ(model.controller()->bitmapSize(), QSize(40, 20));
}

} // namespace
} // namespace quelt
