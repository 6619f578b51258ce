/*
 * Builds the parts of a text bubble from QML components and stacks them: text, reply, thread, then
 * a last row with the reactions on the left and the info line on the right. A changed component or
 * `infoInText` goes through updateParts, which makes or drops items and then lays out; a changed
 * size goes straight to relayout. Nothing is made or placed before componentComplete.
 */
#include "MessageTextBubbleLayout.h"

#include "MessageParts.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

namespace quelt {

MessageTextBubbleLayout::MessageTextBubbleLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

MessageTextBubbleLayout::~MessageTextBubbleLayout() = default;

void MessageTextBubbleLayout::setMaxWidth(qreal width)
{
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    emit maxWidthChanged();
    relayout();
}

void MessageTextBubbleLayout::setFillsMaxWidth(bool value)
{
    if (value == m_fillsMaxWidth)
        return;
    m_fillsMaxWidth = value;
    emit fillsMaxWidthChanged();
    relayout();
}

// Goes through updateParts, not just relayout, because the reactions and the info line exist only
// while this is false.
void MessageTextBubbleLayout::setInfoInText(bool value)
{
    if (value == m_infoInText)
        return;
    m_infoInText = value;
    emit infoInTextChanged();
    updateParts();
}

void MessageTextBubbleLayout::setPart(Part &part, QQmlComponent *component)
{
    if (component == part.component)
        return;
    part.component = component;
    emit partsChanged();
    updateParts();
}

void MessageTextBubbleLayout::setTextPart(QQmlComponent *component) { setPart(m_text, component); }
void MessageTextBubbleLayout::setReplyPart(QQmlComponent *component) { setPart(m_reply, component); }
void MessageTextBubbleLayout::setThreadPart(QQmlComponent *component) { setPart(m_thread, component); }
void MessageTextBubbleLayout::setReactionsPart(QQmlComponent *component) { setPart(m_reactions, component); }
void MessageTextBubbleLayout::setInfoPart(QQmlComponent *component) { setPart(m_info, component); }

void MessageTextBubbleLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // Made after the children declared with the bubble (its box), so that
    // it is drawn over them.
    m_lastRow = new QQuickItem(this);
    m_lastRow->setObjectName(QStringLiteral("bubbleLastRow"));
    m_lastRow->setVisible(false);
    m_complete = true;
    updateParts();
}

void MessageTextBubbleLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width matters: it sets how the parts wrap, while the height follows from them.
    if (newGeometry.width() != oldGeometry.width())
        relayout();
}

// Brings one part in line with its component: keeps the item, replaces it, or drops it when the
// part isn't wanted or has no component.
void MessageTextBubbleLayout::update(Part &part, bool wanted, QQuickItem *parentItem)
{
    QQmlComponent *component = wanted ? part.component.data() : nullptr;
    // Nothing to do if the item already comes from this component, or if there is neither. A
    // component without an item is tried again.
    if (component == part.madeFrom && (part.item || !component))
        return;
    if (QQuickItem *old = part.item) {
        // Disconnected and forgotten before it is let go, so that its last changes start no layout
        // and layOut can't reach it.
        old->disconnect(this);
        part.item = nullptr;
        letGoOfPart(old);
    }
    part.madeFrom = component;
    if (!component)
        return;
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    if (!context)
        return;
    // Creation is split in two so that the parents are set before completeCreate evaluates the
    // bindings; a binding on `parent` then finds it at once.
    QObject *made = component->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        delete made;
        return;
    }
    item->setParent(this);
    item->setParentItem(parentItem);
    component->completeCreate();
    part.item = item;
    // Connected only after completion, so the changes made during creation aren't heard.
    connect(item, &QQuickItem::implicitWidthChanged, this, &MessageTextBubbleLayout::relayout);
    connect(item, &QQuickItem::implicitHeightChanged, this, &MessageTextBubbleLayout::relayout);
    connect(item, &QQuickItem::heightChanged, this, &MessageTextBubbleLayout::relayout);
}

void MessageTextBubbleLayout::updateParts()
{
    if (!m_complete)
        return;
    // What the parts change while they are made is placed once, after.
    const bool making = m_making;
    // The former value is put back below rather than false, so a nested call doesn't end the outer
    // call's hold on relayout.
    m_making = true;
    update(m_text, true, this);
    update(m_reply, true, this);
    update(m_thread, true, this);
    update(m_reactions, !m_infoInText, m_lastRow);
    update(m_info, !m_infoInText, m_lastRow);
    m_making = making;
    m_lastRow->setVisible(!m_infoInText);
    emit itemsChanged();
    relayout();
}

void MessageTextBubbleLayout::relayout()
{
    if (m_complete && !m_making)
        m_layout.run([this] { layOut(); });
}

void MessageTextBubbleLayout::layOut()
{
    QQuickItem *text = m_text.item;
    QQuickItem *reply = m_reply.item;
    QQuickItem *thread = m_thread.item;
    const bool rowShown = !m_infoInText;
    QQuickItem *reactions = rowShown ? m_reactions.item.data() : nullptr;
    QQuickItem *info = rowShown ? m_info.item.data() : nullptr;

    // Implicit widths are measured, as the actual widths are results of this layout and would feed
    // back into it.
    const qreal infoWidth = info ? info->implicitWidth() : 0;
    const qreal rowWidth = (reactions ? reactions->implicitWidth() + kSpacing : 0) + infoWidth;
    const qreal widest = std::max({text ? text->implicitWidth() : 0, rowShown ? rowWidth : 0,
                                   reply ? reply->implicitWidth() : 0, thread ? thread->implicitWidth() : 0});
    const qreal implicit = std::min(m_maxWidth, 2 * kInset + widest);
    setImplicitWidth(implicit);
    // The implicit width still tells what the content needs, even when the bubble is stretched to
    // maxWidth.
    setWidth(m_fillsMaxWidth ? m_maxWidth : implicit);
    const qreal inner = width() - 2 * kInset;

    qreal y = kTop;
    bool first = true;
    // Puts an item under the previous one. Spacing goes before each item except the first, so an
    // absent part leaves no gap. The width is set before the height is read, since wrapping
    // depends on it.
    const auto place = [&](QQuickItem *item) {
        if (!first)
            y += kSpacing;
        first = false;
        item->setPosition(QPointF(kInset, y));
        item->setWidth(inner);
        y += item->height();
    };
    if (text)
        place(text);
    if (reply)
        place(reply);
    if (thread)
        place(thread);
    // The row counts as shown even when both its items are absent; it then has height 0 but still
    // takes its spacing.
    if (rowShown) {
        const qreal rowHeight = std::max(reactions ? reactions->height() : 0, info ? info->height() : 0);
        if (!first)
            y += kSpacing;
        first = false;
        m_lastRow->setPosition(QPointF(kInset, y));
        m_lastRow->setSize(QSizeF(inner, rowHeight));
        m_lastRow->setImplicitWidth(rowWidth);
        if (reactions) {
            // The reactions get what the info line and one spacing leave of the inner width.
            reactions->setWidth(inner - (info ? infoWidth + kSpacing : 0));
            reactions->setPosition(QPointF(0, rowHeight - reactions->height()));
        }
        if (info)
            info->setPosition(QPointF(inner - info->width(), rowHeight - info->height()));
        y += rowHeight;
    }
    setImplicitHeight(y + kBottom);
}

} // namespace quelt
