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

namespace {

struct MappedFrame {
    QVideoFrame frame;
};

// A packed 32-bit frame is drawn from its own memory: the image holds the
// mapped frame until it is let go. Other formats go through Qt's converter.
QImage imageOf(const QVideoFrame &source)
{
    const auto format = source.pixelFormat();
    if (format != QVideoFrameFormat::Format_BGRX8888 && format != QVideoFrameFormat::Format_BGRA8888)
        return source.toImage();
    auto *mapped = new MappedFrame{source};
    if (!mapped->frame.map(QVideoFrame::ReadOnly)) {
        delete mapped;
        return source.toImage();
    }
    return QImage(
        mapped->frame.bits(0), mapped->frame.width(), mapped->frame.height(), mapped->frame.bytesPerLine(0),
        format == QVideoFrameFormat::Format_BGRX8888 ? QImage::Format_RGB32 : QImage::Format_ARGB32,
        [](void *info) {
            auto *held = static_cast<MappedFrame *>(info);
            held->frame.unmap();
            delete held;
        },
        mapped);
}

} // namespace

void VideoFrameItem::show(const QVideoFrame &frame)
{
    const bool had = hasFrame();
    m_frame = frame.isValid() ? imageOf(frame) : QImage();
    m_newFrame = true;
    update();
    if (had != hasFrame())
        emit hasFrameChanged();
}

void VideoFrameItem::setContain(bool contain)
{
    if (contain == m_contain)
        return;
    m_contain = contain;
    emit containChanged();
    update();
}

std::pair<QRectF, QRectF> VideoFrameItem::placement(const QSizeF &frame, const QSizeF &item, bool contain)
{
    if (frame.isEmpty() || item.isEmpty())
        return {QRectF(), QRectF()};
    if (contain) {
        const qreal scale = std::min(item.width() / frame.width(), item.height() / frame.height());
        const QSizeF shown(frame.width() * scale, frame.height() * scale);
        return {QRectF(QPointF(0, 0), frame),
                QRectF(QPointF((item.width() - shown.width()) / 2, (item.height() - shown.height()) / 2), shown)};
    }
    // Fills the item; the frame's overflow on one side is cut off.
    const qreal scale = std::max(item.width() / frame.width(), item.height() / frame.height());
    const QSizeF shown(item.width() / scale, item.height() / scale);
    return {QRectF(QPointF((frame.width() - shown.width()) / 2, (frame.height() - shown.height()) / 2), shown),
            QRectF(QPointF(0, 0), item)};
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
    const auto [source, target] = placement(m_frame.size(), size(), m_contain);
    node->setSourceRect(source);
    node->setRect(target);
    return node;
}

} // namespace quelt
