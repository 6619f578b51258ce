/*
 * Takes an image from the clipboard and hands it on as encoded bytes through imageRead. Bytes
 * already encoded by the source are preferred and are emitted before read() returns. Only when
 * there are none is the picture itself fetched, on the UI thread, and encoded to PNG on a worker,
 * so the signal then comes later.
 */
#include "ClipboardImageReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quelt::chat {

namespace {

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Lossless and widely decodable formats first.
const char *const kPreferred[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"};

} // namespace

ClipboardImageReader::ClipboardImageReader(QObject *parent)
    : QObject(parent)
{
}

QByteArray ClipboardImageReader::encodedImage(const QMimeData &data)
{
    const QStringList formats = data.formats();
    for (const char *format : kPreferred) {
        if (formats.contains(QLatin1String(format))) {
            QByteArray bytes = data.data(QLatin1String(format));
            // A format can be listed and still deliver nothing, so the search goes on to the next
            // one.
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    // Any other raster type is accepted in the order offered; SVG is left out.
    for (const QString &format : formats) {
        if (format.startsWith(QLatin1String("image/")) && format != QLatin1String("image/svg+xml")) {
            QByteArray bytes = data.data(format);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return {};
}

bool ClipboardImageReader::hasImage() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && (!encodedImage(*data).isEmpty() || data->hasImage());
}

bool ClipboardImageReader::read()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    const QByteArray bytes = encodedImage(*data);
    if (!bytes.isEmpty()) {
        emit imageRead(bytes);
        return true;
    }
    if (!data->hasImage())
        return false;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return false;
    // Each read has its own watcher, owned by the reader, so nothing is emitted once the reader is
    // gone.
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // The watcher is still alive here, as deleteLater waits for the event loop. An empty
        // encoding emits nothing, though read() has already returned true.
        const QByteArray encoded = watcher->result();
        if (!encoded.isEmpty())
            emit imageRead(encoded);
    });
    watcher->setFuture(QtConcurrent::run(&encodePng, image));
    return true;
}

} // namespace quelt::chat
