#include "RoomQuotaModel.h"

#include "ConversationModel.h"
#include "TimelineController.h"

namespace quelt {

RoomQuotaModel::RoomQuotaModel(QObject *parent) : QObject(parent) {}

RoomQuotaModel::~RoomQuotaModel() = default;

void RoomQuotaModel::setConversation(chat::ConversationModel *conversation)
{
    if (m_conversation == conversation)
        return;
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_conversation = conversation;
    if (m_conversation) {
        m_connections.push_back(
            connect(m_conversation, &chat::ConversationModel::openedChanged, this, &RoomQuotaModel::follow));
        m_connections.push_back(
            connect(m_conversation, &chat::ConversationModel::phaseChanged, this, &RoomQuotaModel::refresh));
        // Every sync that names the room.
        m_connections.push_back(
            connect(m_conversation, &chat::ConversationModel::headerChanged, this, &RoomQuotaModel::refresh));
    }
    emit conversationChanged();
    follow();
}

void RoomQuotaModel::follow()
{
    followTimeline(m_conversation ? m_conversation->timeline() : nullptr);
    refresh();
}

void RoomQuotaModel::followTimeline(TimelineController *timeline)
{
    if (m_timeline == timeline)
        return;
    for (const auto &connection : m_timelineConnections)
        disconnect(connection);
    m_timelineConnections.clear();
    m_timeline = timeline;
    if (!timeline)
        return;
    m_timelineConnections.push_back(
        connect(timeline, &TimelineController::timelineOpened, this, &RoomQuotaModel::refresh));
    m_timelineConnections.push_back(
        connect(timeline, &TimelineController::timelineUpdated, this, &RoomQuotaModel::refresh));
    m_timelineConnections.push_back(
        connect(timeline, &TimelineController::timelineData, this, &RoomQuotaModel::refresh));
}

void RoomQuotaModel::refresh()
{
    RoomQuota quota;
    if (m_timeline && m_timeline->timeline())
        quota = RoomQuota::newest(m_timeline->timeline()->events());
    if (quota == m_quota)
        return;
    m_quota = quota;
    emit quotaChanged();
}

} // namespace quelt
