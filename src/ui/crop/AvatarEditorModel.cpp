#include "AvatarEditorModel.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

namespace quelt {

AvatarEditorModel::AvatarEditorModel(QObject *parent) : QObject(parent) {}

void AvatarEditorModel::setPhoto(const QVariant &photo)
{
    if (m_photoSet)
        return;
    const auto value = PhotoValue::unwrap(photo);
    if (!value)
        return;
    m_photoSet = true;
    m_photo = photo;
    emit photoChanged();
    // Over the size limit nothing could ever be shown, so say so instead of
    // waiting; a picture described but not read is decoded from its file.
    if (value->isTooLarge() || (value->bytes.isEmpty() && value->path.isEmpty())) {
        fail(Failure::TooLarge);
        return;
    }
    decode(value->bytes, value->bytes.isEmpty() ? value->path : QString());
}

AvatarEditorModel::Decoded AvatarEditorModel::decodeBounded(QIODevice &device)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // The header tells the picture's size before any pixel is unpacked: a
    // small file can describe gigabytes of pixels.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return {QImage(), Failure::TooManyPixels};
    // The editor never shows more than a screenful: larger pictures are
    // unpacked scaled down, which is also what the crop is made from.
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    // For formats whose header says nothing, Qt's own cap still holds.
    reader.setAllocationLimit(int(kAllocationLimitMiB));
    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), Failure::Unreadable};
    return {std::move(image), Failure::None};
}

namespace {

AvatarEditorModel::Decoded decodeBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return AvatarEditorModel::decodeBounded(buffer);
}

AvatarEditorModel::Decoded decodeFile(const QString &path)
{
    // Only a regular file is opened (a FIFO or a device could block or never
    // end), and its length is checked on the opened file, which is what is
    // read: the path changing in between changes nothing.
    if (!QFileInfo(path).isFile())
        return {QImage(), AvatarEditorModel::Failure::Unreadable};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return {QImage(), AvatarEditorModel::Failure::Unreadable};
    if (file.size() > BaseFile::maxBytes)
        return {QImage(), AvatarEditorModel::Failure::TooLarge};
    return AvatarEditorModel::decodeBounded(file);
}

// A plain function, not a lambda inside the coroutine: GCC 12 has freed a
// coroutine parameter twice when a lambda in the body copied it.
QFuture<AvatarEditorModel::Decoded> startDecoding(QByteArray bytes, QString path)
{
    if (!path.isEmpty())
        return QtConcurrent::run(&decodeFile, std::move(path));
    return QtConcurrent::run(&decodeBytes, std::move(bytes));
}

} // namespace

QCoro::Task<> AvatarEditorModel::decode(QByteArray bytes, QString path)
{
    QPointer<AvatarEditorModel> self(this);
    QFuture<Decoded> decoding = startDecoding(std::move(bytes), std::move(path));
    Decoded decoded = co_await decoding;
    if (!self)
        co_return;
    if (decoded.failure != Failure::None) {
        fail(decoded.failure);
        co_return;
    }
    m_controller.setImage(std::move(decoded.image));
}

void AvatarEditorModel::fail(Failure failure)
{
    m_failure = failure;
    emit failed(failure);
}

void AvatarEditorModel::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

QByteArray AvatarEditorModel::encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

void AvatarEditorModel::save()
{
    saveAsync();
}

QCoro::Task<std::optional<Photo>> AvatarEditorModel::saveAsync()
{
    if (m_saving || !m_controller.hasImage())
        co_return std::nullopt;
    QPointer<AvatarEditorModel> self(this);
    setSaving(true);
    const CropControllerValue value = m_controller.value();
    const QImage image = m_controller.image();
    const Encoder encoder = m_encoder;
    QFuture<QByteArray> rendering = QtConcurrent::run([value, image, encoder] {
        return encoder(CropController::getCroppedBitmap(value.crop, image, value.rotation));
    });
    QByteArray png = co_await rendering;
    if (!self)
        co_return std::nullopt;
    if (png.isEmpty()) {
        setSaving(false);
        fail(Failure::EncodingFailed);
        co_return std::nullopt;
    }
    const auto source = PhotoValue::unwrap(m_photo);
    Photo photo;
    if (source) {
        photo.path = source->path;
        photo.id = source->id;
    }
    photo.name = source && !source->name.isEmpty() ? source->name : QStringLiteral("image.png");
    photo.mimeType = QStringLiteral("image/png");
    photo.bytes = std::move(png);
    photo.size = photo.bytes.size();
    emit saved(PhotoValue::wrap(photo));
    co_return photo;
}

} // namespace quelt
