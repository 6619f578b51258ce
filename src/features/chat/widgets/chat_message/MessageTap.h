#pragma once

#include <QPointF>

class QMouseEvent;

namespace quelt {

// A press of the message views' C++ items followed to a tap: released
// without being dragged past the platform's drag distance, and before it
// became a long press (which does nothing), by the events' own times.
class MessageTap {
public:
    void press(const QMouseEvent &event);
    // False once the press has moved too far to be a tap.
    bool move(const QMouseEvent &event);
    // Whether the release ends a tap; the press is over either way.
    bool release(const QMouseEvent &event);
    void cancel() { m_pressed = false; }

private:
    bool m_pressed = false;
    QPointF m_at;
    quint64 m_pressedAt = 0;
};

} // namespace quelt
