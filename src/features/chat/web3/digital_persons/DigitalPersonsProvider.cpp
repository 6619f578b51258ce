#include "DigitalPersonsProvider.h"

#include "RecommendationsProvider.h"

#include <QHash>

namespace quelt {

DigitalPersonsProvider::DigitalPersonsProvider(AllChatsProvider *chats, RecommendationsProvider *recommendations,
                                               QObject *parent)
    : QObject(parent), m_chats(chats), m_recommendations(recommendations)
{
    auto task = init(this);
    Q_UNUSED(task);
}

DigitalPersonsProvider::~DigitalPersonsProvider() { dispose(); }

QCoro::Task<> DigitalPersonsProvider::init(QPointer<DigitalPersonsProvider> self)
{
    if (!self || self->m_disposed)
        co_return;
    QPointer<RecommendationsProvider> recommendations = self->m_recommendations;
    const bool waited = recommendations && recommendations->recommendationsLoading();
    if (waited) {
        self->m_loading = true;
        emit self->changed();
        co_await recommendations->awaitInitRecommendations();
        if (!self || self->m_disposed)
            co_return;
    }
    self->updateBots();
    if (self->m_chats)
        self->m_chatsConnection = connect(self->m_chats, &AllChatsProvider::rowsRebuilt, self.data(),
                                          &DigitalPersonsProvider::updateRooms);
    if (waited) {
        self->m_loading = false;
        emit self->changed();
    }
}

void DigitalPersonsProvider::updateBots()
{
    m_bots = m_recommendations ? m_recommendations->aiAssistants() : QList<RecommendationAIAssistant>{};
    updateRooms();
}

void DigitalPersonsProvider::updateRooms()
{
    if (m_disposed)
        return;
    m_persons = map(m_bots, m_chats ? m_chats->items() : QList<ChatItemRoomModel>{});
    emit changed();
}

QList<DigitalPersonsItem> DigitalPersonsProvider::map(const QList<RecommendationAIAssistant> &bots,
                                                      const QList<ChatItemRoomModel> &rows)
{
    // The first row of each room, in the chat list's order.
    QHash<QString, qsizetype> rowOfRoom;
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        rowOfRoom.insert(rows[i].roomId, i);
    QList<DigitalPersonsItem> local;
    QList<DigitalPersonsItem> remote;
    for (const RecommendationAIAssistant &bot : bots) {
        const auto found = bot.roomId ? rowOfRoom.constFind(*bot.roomId) : rowOfRoom.constEnd();
        if (found != rowOfRoom.constEnd())
            local.append(DigitalPersonsItemLocal{rows[*found], bot});
        else
            remote.append(DigitalPersonsItemRemote{bot});
    }
    return local + remote;
}

void DigitalPersonsProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_chatsConnection);
}

} // namespace quelt
