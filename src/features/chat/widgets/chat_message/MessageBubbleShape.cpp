#include "MessageBubbleShape.h"

#include "MessageParts.h"

#include <QSequentialIterable>

namespace quelt {

MessageBubbleShape::MessageBubbleShape(QQuickItem *parent) : QQuickItem(parent) {}

void MessageBubbleShape::setRadii(const QVariant &value)
{
    QList<qreal> radii;
    if (value.canConvert<QVariantList>()) {
        const QSequentialIterable list = value.value<QSequentialIterable>();
        for (const QVariant &radius : list)
            radii << radius.toReal();
    }
    if (radii == m_radii)
        return;
    m_radii = radii;
    arrange();
    emit shapeChanged();
}

void MessageBubbleShape::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    arrange();
    emit shapeChanged();
}

void MessageBubbleShape::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    arrange();
    emit shapeChanged();
}

void MessageBubbleShape::setPage(const QColor &page)
{
    if (page == m_page)
        return;
    m_page = page;
    arrange();
    emit shapeChanged();
}

QColor MessageBubbleShape::solid() const
{
    // The fill laid over the page by its own opacity.
    const QColor fill = m_fill.toRgb();
    if (fill.alpha() == 255)
        return fill;
    const QColor page = m_page.toRgb();
    if (fill.alpha() == 0)
        return page;
    const qreal a = fill.alphaF();
    const qreal rest = 1.0 - a;
    return QColor::fromRgbF(fill.redF() * a + page.redF() * rest, fill.greenF() * a + page.greenF() * rest,
                            fill.blueF() * a + page.blueF() * rest, a + rest * page.alphaF());
}

void MessageBubbleShape::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    arrange();
}

void MessageBubbleShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        arrange();
}

QQuickItem *MessageBubbleShape::makeRectangle()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return nullptr;
    QQuickItem *part = makeMessagePart(messagePartComponent(engine, "import QtQuick\nRectangle {}"), this, this);
    // Made after the bubble's own content (a call's text and info line),
    // the box would be drawn over it: it stays below every child.
    if (part)
        part->setZ(-1);
    return part;
}

void MessageBubbleShape::arrange()
{
    // Made once all of the first inputs are given, then kept up to date.
    if (!m_complete)
        return;
    const QColor colour = solid();
    if (!m_box) {
        m_box = makeRectangle();
        if (!m_box)
            return;
        m_box->setObjectName(QStringLiteral("bubbleBox"));
    }
    m_box->setSize(size());
    m_box->setProperty("radius", m_radius);
    m_box->setProperty("color", colour);
    for (int i = 0; i < 4; ++i) {
        const qreal told = i < m_radii.size() ? m_radii[i] : m_radius;
        const bool square = !qFuzzyCompare(told, m_radius);
        QQuickItem *&corner = m_corners[i];
        if (!square) {
            if (corner)
                corner->setVisible(false);
            continue;
        }
        if (!corner && !(corner = makeRectangle()))
            continue;
        corner->setVisible(true);
        corner->setSize(QSizeF(m_radius, m_radius));
        corner->setPosition(QPointF(i % 2 ? width() - m_radius : 0, i >= 2 ? height() - m_radius : 0));
        corner->setProperty("radius", told);
        corner->setProperty("color", colour);
    }
}

} // namespace quelt
