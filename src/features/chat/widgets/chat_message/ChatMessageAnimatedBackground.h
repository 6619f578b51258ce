#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQmlEngine>

class QVariantAnimation;

namespace quelt {

// The highlight behind a message the list jumped to: fades in over 0.3 s,
// holds until 2.25 s and fades out by 3 s. `notifier.value` names the event
// to highlight; the highlight clears it once it has taken the jump, so a
// second jump to the same message plays again. At rest it is one empty
// item listening to the notifier: the box and its animation are made only
// for a jump.
class ChatMessageAnimatedBackground : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString eventId READ eventId WRITE setEventId NOTIFY eventIdChanged FINAL)
    Q_PROPERTY(QObject *notifier READ notifier WRITE setNotifier NOTIFY notifierChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
public:
    explicit ChatMessageAnimatedBackground(QQuickItem *parent = nullptr);

    QString eventId() const { return m_eventId; }
    void setEventId(const QString &eventId);
    QObject *notifier() const { return m_notifier; }
    void setNotifier(QObject *notifier);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // For another message: no highlight left over, and a jump waiting for
    // that message plays.
    Q_INVOKABLE void restart();

    // The highlight's strength at a time into it (ms).
    static qreal level(qreal phase);

signals:
    void eventIdChanged();
    void notifierChanged();
    void colorChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private slots:
    void take();

private:
    void play();

    QString m_eventId;
    QPointer<QObject> m_notifier;
    QMetaObject::Connection m_listening;
    QColor m_color;
    QPointer<QQuickItem> m_box;
    QVariantAnimation *m_fade = nullptr;
    bool m_complete = false;
};

} // namespace quelt
