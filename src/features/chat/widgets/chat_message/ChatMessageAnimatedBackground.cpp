/*
 * Shows a jump to a message by fading this item, with a rectangle made on demand inside it. A
 * change of the notifier's value, the end of creation and restart() all lead to take(), which
 * clears a matching value and hands over to play(). Setting an event id or a notifier does not
 * look for a jump already waiting; restart() does that.
 */
#include "ChatMessageAnimatedBackground.h"

#include "MessageParts.h"

#include <QMetaProperty>
#include <QVariantAnimation>

#include <algorithm>

namespace quelt {

namespace {

constexpr int kDurationMs = 3000;

} // namespace

ChatMessageAnimatedBackground::ChatMessageAnimatedBackground(QQuickItem *parent) : QQuickItem(parent)
{
    setOpacity(0);
}

qreal ChatMessageAnimatedBackground::level(qreal phase)
{
    // Phase 150 gives 0.5 on the way in, and phase 2625 gives (3000 - 2625) / 750 = 0.5 on the way
    // out.
    if (phase < 300)
        return phase / 300;
    if (phase < 2250)
        return 1;
    return std::max<qreal>(0, (kDurationMs - phase) / 750);
}

void ChatMessageAnimatedBackground::setEventId(const QString &eventId)
{
    if (eventId == m_eventId)
        return;
    m_eventId = eventId;
    emit eventIdChanged();
}

void ChatMessageAnimatedBackground::setNotifier(QObject *notifier)
{
    if (notifier == m_notifier)
        return;
    disconnect(m_listening);
    m_notifier = notifier;
    if (notifier) {
        // The notifier's value may change at any time: each change is a jump.
        const QMetaObject *meta = notifier->metaObject();
        // A notifier without this property, or whose property has no notify signal, is kept but
        // not listened to.
        const int value = meta->indexOfProperty("value");
        if (value >= 0 && meta->property(value).hasNotifySignal())
            m_listening = connect(notifier, meta->property(value).notifySignal(), this,
                                  staticMetaObject.method(staticMetaObject.indexOfSlot("take()")));
    }
    emit notifierChanged();
}

void ChatMessageAnimatedBackground::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    if (m_box)
        m_box->setProperty("color", m_color);
    emit colorChanged();
}

void ChatMessageAnimatedBackground::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    take();
}

void ChatMessageAnimatedBackground::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_box)
        m_box->setSize(newGeometry.size());
}

void ChatMessageAnimatedBackground::take()
{
    // A value naming another message stays untouched, so that message can still take it.
    if (!m_notifier || m_eventId.isEmpty() || m_notifier->property("value").toString() != m_eventId)
        return;
    m_notifier->setProperty("value", QString());
    play();
}

void ChatMessageAnimatedBackground::restart()
{
    if (m_fade)
        m_fade->stop();
    if (m_box)
        m_box->deleteLater();
    // Cleared before take(), or play() would reuse the box already due for deletion.
    m_box = nullptr;
    setOpacity(0);
    take();
}

void ChatMessageAnimatedBackground::play()
{
    if (!m_box) {
        QQmlEngine *engine = qmlEngine(this);
        if (!engine)
            return;
        m_box = makeMessagePart(
            messagePartComponent(engine, "import QtQuick\nRectangle { objectName: \"highlightBox\" }"), this, this);
        if (!m_box)
            return;
        m_box->setSize(size());
        m_box->setProperty("color", m_color);
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        // The value runs from 0 to the duration, so it is the elapsed time in ms that level()
        // expects.
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(qreal(kDurationMs));
        m_fade->setDuration(kDurationMs);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &phase) { setOpacity(level(phase.toReal())); });
    }
    // start() does nothing on a running animation, so a second jump must stop the first to begin
    // again at zero.
    m_fade->stop();
    setOpacity(0);
    m_fade->start();
}

} // namespace quelt
