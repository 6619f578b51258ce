#include "ChatMainTabsProvider.h"

#include "AllChatsProvider.h"
#include "RecommendationsProvider.h"

namespace quelt {

ChatMainTabsProvider::ChatMainTabsProvider(AllChatsProvider *chats, RecommendationsProvider *recommendations,
                                           QObject *parent)
    : QObject(parent), m_chats(chats), m_recommendations(recommendations)
{
    if (m_chats) {
        connect(m_chats, &AllChatsProvider::rowsRebuilt, this, &ChatMainTabsProvider::count);
        connect(m_chats, &QAbstractItemModel::dataChanged, this, &ChatMainTabsProvider::count);
    }
    count();
}

void ChatMainTabsProvider::onTabChange(int tab)
{
    if (tab == m_current || (tab != Chats && tab != Recommendations))
        return;
    m_previous = m_current;
    m_current = tab;
    emit changed();
}

void ChatMainTabsProvider::dispose()
{
    if (m_chats)
        disconnect(m_chats, nullptr, this, nullptr);
    m_chats = nullptr;
}

void ChatMainTabsProvider::count()
{
    int chats = 0;
    if (m_chats)
        for (const ChatItemRoomModel &row : m_chats->items())
            if (row.unreadText)
                ++chats;
    const int recommendations = m_recommendations ? m_recommendations->newCount() : 0;
    if (chats == m_chatsCount && recommendations == m_recommendationsCount)
        return;
    m_chatsCount = chats;
    m_recommendationsCount = recommendations;
    emit changed();
}

} // namespace quelt
