/*
 * Decodes image bytes off the UI thread and paints the result as a scene graph texture. New bytes
 * or a new side limit go through start(), which drops the previous picture and runs decode() on a
 * worker. The finished handler stores the image, marks the texture dirty and requests a repaint,
 * and updatePaintNode then uploads it. At most one watcher is current, and m_watcher is null when
 * no result is awaited.
 */
#include "EncodedImage.h"

#include <PastedImage.h>

#include <QBuffer>
#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtConcurrent/QtConcurrentRun>

namespace quelt::chat {

EncodedImage::EncodedImage(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

EncodedImage::~EncodedImage()
{
    if (m_watcher)
        m_watcher->disconnect(this);
}

QImage EncodedImage::decode(const QByteArray &bytes, int maxSide)
{
    if (bytes.isEmpty() || bytes.size() > kPastedImageMaxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The product is taken in 64 bits because 65536 x 65536 would overflow an int. A format whose
    // size can't be read up front is refused too.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kPastedImageMaxPixels)
        return {};
    // Only shrinks: with a limit of 4096, 8000 x 6000 is read as 4096 x 3072. A limit of 0 or less
    // turns reduction off.
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image))
        return {};
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide))
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void EncodedImage::setBytes(const QByteArray &bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    emit bytesChanged();
    start();
}

void EncodedImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    emit fillModeChanged();
    update();
}

void EncodedImage::setMaxSide(int side)
{
    if (side == m_maxSide)
        return;
    m_maxSide = side;
    emit maxSideChanged();
    start();
}

void EncodedImage::setStatus(Status status)
{
    // Emits even for an equal status, because sourceSize shares this signal and may have changed.
    m_status = status;
    emit statusChanged();
}

void EncodedImage::start()
{
    // A result for older bytes is dropped.
    if (m_watcher) {
        // The worker is not stopped; its result just no longer reaches this item.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_image = QImage();
    m_textureDirty = true;
    update();
    if (m_bytes.isEmpty()) {
        setStatus(Status::Null);
        return;
    }
    setStatus(Status::Loading);
    m_watcher = new QFutureWatcher<QImage>(this);
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        QFutureWatcher<QImage> *watcher = m_watcher;
        // Cleared before any signal goes out, since a statusChanged handler may set new bytes and
        // enter start() again.
        m_watcher = nullptr;
        m_image = watcher->result();
        watcher->deleteLater();
        m_textureDirty = true;
        update();
        setStatus(m_image.isNull() ? Status::Error : Status::Ready);
    });
    // Set after connecting so that a quick finish is not missed. The worker gets its own copies of
    // the bytes and limit.
    m_watcher->setFuture(QtConcurrent::run(&EncodedImage::decode, m_bytes, m_maxSide));
}

void EncodedImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QSGNode *EncodedImage::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Runs on the render thread while the UI thread is blocked, which is why m_image is read
    // without a lock.
    if (m_image.isNull() || width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        m_textureDirty = true;
    }
    // A resize or fill mode change only moves the rectangles; the texture is uploaded again only
    // for a new image or node.
    if (m_textureDirty) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_textureDirty = false;
    }
    node->setFiltering(QSGTexture::Linear);
    const QSizeF image = m_image.size();
    const QSizeF box(width(), height());
    // A 400 x 200 image in a 100 x 100 box is cut to 200 x 200 starting at x 100.
    if (m_fillMode == FillMode::Cover) {
        // The middle of the picture, cut to the item's proportions.
        const QSizeF cut = box.scaled(image, Qt::KeepAspectRatio);
        node->setSourceRect(QRectF(QPointF((image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2), cut));
        node->setRect(QRectF(QPointF(0, 0), box));
    } else {
        // The same image and box give a 100 x 50 picture placed at y 25, with empty bands above
        // and below.
        const QSizeF shown = image.scaled(box, Qt::KeepAspectRatio);
        node->setSourceRect(QRectF(QPointF(0, 0), image));
        node->setRect(QRectF(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown));
    }
    return node;
}

} // namespace quelt::chat
