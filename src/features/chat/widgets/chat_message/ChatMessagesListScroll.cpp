#include "ChatMessagesListScroll.h"

#include <algorithm>
#include <cmath>

namespace quelt {

ChatMessagesListScroll::ChatMessagesListScroll(QObject *parent) : QObject(parent) {}

void ChatMessagesListScroll::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    update();
}

void ChatMessagesListScroll::setCentreRow(int row)
{
    if (row == m_centreRow)
        return;
    m_centreRow = row;
    Q_EMIT centreRowChanged();
}

double ChatMessagesListScroll::prop(const char *name) const
{
    return m_view ? m_view->property(name).toDouble() : 0.0;
}

std::optional<double> ChatMessagesListScroll::centreY() const
{
    if (!m_view)
        return std::nullopt;
    const int count = m_view->property("count").toInt();
    const auto itemAt = [&](int row) -> QQuickItem * {
        if (row < 0 || row >= count)
            return nullptr;
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(m_view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item;
    };
    // The line lies under the nearest top item, else over the nearest
    // bottom item; an empty list has it at the content's start.
    if (QQuickItem *top = itemAt(m_centreRow))
        return top->y() + top->height();
    if (QQuickItem *bottom = itemAt(m_centreRow - 1))
        return bottom->y();
    if (count == 0)
        return prop("originY") + prop("contentHeight");
    return std::nullopt;
}

void ChatMessagesListScroll::update()
{
    if (!m_view)
        return;
    if (const auto centre = centreY())
        m_lastCentreY = *centre;
    const double offset = prop("contentY") + prop("height") - m_lastCentreY;
    if (offset != m_offset) {
        m_offset = offset;
        Q_EMIT offsetChanged();
    }
}

void ChatMessagesListScroll::holdCentre()
{
    update();
    m_held = m_offset;
}

void ChatMessagesListScroll::restoreCentre()
{
    if (!m_held)
        return;
    const double held = *m_held;
    m_held.reset();
    if (m_view)
        QMetaObject::invokeMethod(m_view, "forceLayout");
    if (const auto centre = centreY())
        m_lastCentreY = *centre;
    jumpTo(held);
}

bool ChatMessagesListScroll::hasPosition() const
{
    return m_view && m_view->height() > 0 && m_view->property("count").toInt() > 0;
}

double ChatMessagesListScroll::minScrollExtent() const
{
    // The oldest content at the view's top edge.
    return std::min(0.0, prop("originY") + prop("height") - m_lastCentreY);
}

double ChatMessagesListScroll::maxScrollExtent() const
{
    // The newest content at the view's bottom edge.
    return std::max(0.0, prop("originY") + prop("contentHeight") - m_lastCentreY);
}

void ChatMessagesListScroll::jumpTo(double offset)
{
    if (!m_view)
        return;
    offset = std::clamp(offset, minScrollExtent(), maxScrollExtent());
    m_view->setProperty("contentY", m_lastCentreY + offset - prop("height"));
    update();
}

void ChatMessagesListScroll::animateTo(double offset, std::chrono::milliseconds)
{
    jumpTo(offset);
}

double ChatMessagesListScroll::jumpAreaHeight() const
{
    return prop("height");
}

} // namespace quelt
