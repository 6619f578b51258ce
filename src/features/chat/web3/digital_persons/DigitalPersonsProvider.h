#pragma once

#include "AllChatsProvider.h"
#include "Recommendation.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <variant>

namespace quelt {

class RecommendationsProvider;

// An assistant whose direct chat is a row of the chat list.
struct DigitalPersonsItemLocal {
    ChatItemRoomModel chatItem;
    RecommendationAIAssistant recommendation;
    // The assistant's Matrix user id: the row's direct partner.
    const QString &userId() const
    {
        return chatItem.directPartnerId.isEmpty() ? recommendation.id : chatItem.directPartnerId;
    }
};

// An assistant without a row in the chat list.
struct DigitalPersonsItemRemote {
    RecommendationAIAssistant recommendation;
};

using DigitalPersonsItem = std::variant<DigitalPersonsItemLocal, DigitalPersonsItemRemote>;

// The assistants the homeserver recommends, those with a chat first. The
// assistants are copied once, when the first recommendations load has ended;
// every rebuild of the chat list matches them to its rows again, so a chat
// that is left moves its assistant to the remote part at the next rebuild,
// while an assistant recommended later shows only in a new provider.
//
// Lives on the UI thread. After dispose() nothing notifies and a load that
// is still awaited subscribes to nothing.
class DigitalPersonsProvider : public QObject {
    Q_OBJECT
public:
    DigitalPersonsProvider(AllChatsProvider *chats, RecommendationsProvider *recommendations,
                           QObject *parent = nullptr);
    ~DigitalPersonsProvider() override;

    const QList<DigitalPersonsItem> &persons() const { return m_persons; }
    // True while the first recommendations load is awaited.
    bool isLoading() const { return m_loading; }
    void dispose();

    // The entries for these assistants among these rows: local ones (the
    // first row with the assistant's room) first, each part in the
    // assistants' order.
    static QList<DigitalPersonsItem> map(const QList<RecommendationAIAssistant> &bots,
                                         const QList<ChatItemRoomModel> &rows);

signals:
    void changed();

private:
    static QCoro::Task<> init(QPointer<DigitalPersonsProvider> self);
    void updateBots();
    void updateRooms();

    QPointer<AllChatsProvider> m_chats;
    QPointer<RecommendationsProvider> m_recommendations;
    QList<RecommendationAIAssistant> m_bots;
    QList<DigitalPersonsItem> m_persons;
    QMetaObject::Connection m_chatsConnection;
    bool m_loading = false;
    bool m_disposed = false;
};

} // namespace quelt
