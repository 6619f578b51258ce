/*
 * Finds its box, text and info line among its child items when the component is complete, then
 * sizes and places them. Changes of the two properties, or of the size of the text or info line,
 * lead through relayout to layOut, which does all the measuring.
 */
#include "MessageLightBubble.h"

#include <algorithm>

namespace quelt {

MessageLightBubble::MessageLightBubble(QQuickItem *parent) : QQuickItem(parent) {}

MessageLightBubble::~MessageLightBubble() = default;

void MessageLightBubble::setMaxWidth(qreal width)
{
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    emit maxWidthChanged();
    relayout();
}

void MessageLightBubble::setInfoBelow(bool value)
{
    if (value == m_infoBelow)
        return;
    m_infoBelow = value;
    emit infoBelowChanged();
    relayout();
}

void MessageLightBubble::componentComplete()
{
    QQuickItem::componentComplete();
    // The first child of each class takes the role; further ones are left alone.
    for (QQuickItem *child : childItems()) {
        if (!m_box && child->inherits("quelt::MessageBubbleShape"))
            m_box = child;
        else if (!m_info && child->inherits("quelt::MessageInfoMarks"))
            m_info = child;
        else if (!m_text && child->inherits("QQuickText"))
            m_text = child;
    }
    // The box is not listened to, since its size is only set from here.
    for (QQuickItem *part : {m_text.data(), m_info.data()}) {
        if (!part)
            continue;
        connect(part, &QQuickItem::implicitWidthChanged, this, &MessageLightBubble::relayout);
        connect(part, &QQuickItem::widthChanged, this, &MessageLightBubble::relayout);
        connect(part, &QQuickItem::heightChanged, this, &MessageLightBubble::relayout);
    }
    m_complete = true;
    relayout();
}

void MessageLightBubble::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Keeps the box filling the item when the size is set from outside layOut.
    if (m_box && newGeometry.size() != oldGeometry.size())
        m_box->setSize(newGeometry.size());
}

void MessageLightBubble::relayout()
{
    // The text wraps anew at the width given to it: its new height places
    // the parts again.
    if (m_complete)
        m_layout.run([this] { layOut(); });
}

void MessageLightBubble::layOut()
{
    QQuickItem *text = m_text;
    QQuickItem *info = m_info;
    const qreal widest = std::max(text ? text->implicitWidth() : 0, info ? info->implicitWidth() : 0);
    const qreal width = std::min(m_maxWidth, 2 * kInset + widest);
    const qreal textWidth = width - 2 * kInset;
    if (text) {
        text->setPosition(QPointF(kInset, kTop));
        text->setWidth(textWidth);
    }
    // Read after setWidth, because wrapping at the new width can change the height.
    const qreal textHeight = text ? text->height() : 0;
    const qreal infoHeight = info ? info->height() : 0;
    const qreal height = textHeight + (m_infoBelow ? kBelow + infoHeight : 0) + kTop + kBottom;
    if (info)
        info->setPosition(QPointF(kInset + (text ? text->width() : 0) - info->width(),
                                  m_infoBelow ? kTop + textHeight + kBelow : kTop + textHeight - infoHeight));
    setImplicitSize(width, height);
    setSize(QSizeF(width, height));
    if (m_box)
        m_box->setSize(QSizeF(width, height));
}

} // namespace quelt
