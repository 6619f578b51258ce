/*
 * Follows one press to its release and judges by distance and time whether it was a tap; straying
 * too far ends it for good, even if the pointer returns.
 */
#include "MessageTap.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace quelt {

namespace {

bool tooFar(const QPointF &from, const QPointF &to)
{
    // Horizontal and vertical distance are added: 6 across and 5 down count as 11.
    return (to - from).manhattanLength() > QGuiApplication::styleHints()->startDragDistance();
}

} // namespace

void MessageTap::press(const QMouseEvent &event)
{
    m_pressed = true;
    // Scene coordinates, so an item moving under a still pointer does not count as a drag.
    m_at = event.scenePosition();
    m_pressedAt = event.timestamp();
}

bool MessageTap::move(const QMouseEvent &event)
{
    if (m_pressed && tooFar(m_at, event.scenePosition()))
        m_pressed = false;
    return m_pressed;
}

bool MessageTap::release(const QMouseEvent &event)
{
    const bool tap = m_pressed && !tooFar(m_at, event.scenePosition())
                     && event.timestamp() - m_pressedAt < quint64(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    m_pressed = false;
    return tap;
}

} // namespace quelt
