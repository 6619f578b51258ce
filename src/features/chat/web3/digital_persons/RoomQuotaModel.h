#pragma once

#include "ConversationModel.h"
#include "RoomQuota.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quelt {
class TimelineController;

// The quota bar of an assistant's chat: follows the conversation's loaded
// events and shows the newest "ever.room.quota" they hold. Read again when
// the timeline opens or changes and on every sync of the room; the bar
// redraws as soon as the quota changes.
class RoomQuotaModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::ConversationModel *conversation READ conversation WRITE setConversation NOTIFY
                   conversationChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY quotaChanged)
    // 0..1 while shown.
    Q_PROPERTY(double value READ value NOTIFY quotaChanged)
public:
    explicit RoomQuotaModel(QObject *parent = nullptr);
    ~RoomQuotaModel() override;

    chat::ConversationModel *conversation() const { return m_conversation; }
    void setConversation(chat::ConversationModel *conversation);

    bool shown() const { return m_quota.fraction().has_value(); }
    double value() const { return m_quota.fraction().value_or(0); }
    const RoomQuota &quota() const { return m_quota; }

    // Reads the quota from the conversation's timeline now.
    void refresh();

signals:
    void conversationChanged();
    void quotaChanged();

private:
    void follow();
    void followTimeline(TimelineController *timeline);

    QPointer<chat::ConversationModel> m_conversation;
    QPointer<TimelineController> m_timeline;
    RoomQuota m_quota;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<QMetaObject::Connection> m_timelineConnections;
};

} // namespace quelt
