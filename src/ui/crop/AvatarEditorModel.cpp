#include "AvatarEditorModel.h"

#include <QBuffer>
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
    // Over the size limit the picker leaves the bytes out: nothing could
    // ever be shown, so say so instead of waiting.
    if (value->isTooLarge() || value->bytes.isEmpty()) {
        fail(Failure::TooLarge);
        return;
    }
    decode(value->bytes);
}

namespace {

// A plain function, not a lambda inside the coroutine: GCC 12 has freed a
// coroutine parameter twice when a lambda in the body copied it.
QFuture<QImage> startDecoding(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)] {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        return reader.read();
    });
}

} // namespace

QCoro::Task<> AvatarEditorModel::decode(QByteArray bytes)
{
    QPointer<AvatarEditorModel> self(this);
    QFuture<QImage> decoding = startDecoding(bytes);
    QImage image = co_await decoding;
    if (!self)
        co_return;
    if (image.isNull()) {
        fail(Failure::Unreadable);
        co_return;
    }
    m_controller.setImage(std::move(image));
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
