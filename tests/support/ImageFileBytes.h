#pragma once

// Pictures as the bytes of an image file, for tests that send, paste or
// store images.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quelt::test {

// `image` encoded in `format` ("PNG", "JPEG", ...).
inline QByteArray encodedImage(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of `size` in one `color`, encoded in `format`; with
// `pixels` = QImage::Format_ARGB32 the colour keeps its alpha.
inline QByteArray imageBytes(QSize size, const QColor &color, const char *format = "PNG",
                             QImage::Format pixels = QImage::Format_RGB32)
{
    QImage image(size, pixels);
    image.fill(color);
    return encodedImage(image, format);
}

} // namespace quelt::test
