#include "PastedImage.h"

#include <QBuffer>
#include <QImageReader>

namespace quelt::chat {

std::optional<QImage> decodePastedImage(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kPastedImageMaxBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kPastedImageMaxPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace quelt::chat
