#include "VideoFrameItem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QVideoFrame>
#include <QVideoSink>

namespace quelt {

VideoFrameItem::VideoFrameItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_sink(new QVideoSink(this))
{
    setFlag(ItemHasContents);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameItem::show);
}

void VideoFrameItem::show(const QVideoFrame &frame)
{
    const bool had = hasFrame();
    m_frame = frame.isValid() ? frame.toImage() : QImage();
    m_newFrame = true;
    update();
    if (had != hasFrame())
        emit hasFrameChanged();
}

QSGNode *VideoFrameItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_frame.isNull() || width() <= 0 || height() <= 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_newFrame = true;
    }
    if (m_newFrame) {
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_newFrame = false;
    }
    // Fills the item; the frame's overflow on one side is cut off.
    const QSizeF frame = m_frame.size();
    const qreal scale = std::max(width() / frame.width(), height() / frame.height());
    const QSizeF shown(width() / scale, height() / scale);
    node->setSourceRect(QRectF(QPointF((frame.width() - shown.width()) / 2, (frame.height() - shown.height()) / 2), shown));
    node->setRect(boundingRect());
    return node;
}

} // namespace quelt
