#pragma once

#include "AppLifecycleState.h"
#include "Recommendation.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class INftRoomRepository;
class IRecommendationChatList;
class ISynapseEverRepository;

// The homeserver's recommendations for the signed-in account, as records
// linked to the user's local rooms.
//
// A load asks the blockchain-extension client for the list, rebuilds the
// records and then fills the NFT-room records' collections through the NFT
// room repository. Loads run at creation and whenever the application is
// resumed; a load that arrives while one runs is dropped. The client and the
// repository are looked up at each load, so a wallet layer that starts after
// the provider was made is used from the next resume on. Every chat-list
// change rebuilds the records from the last answer without a request,
// linking rooms joined since and taking collection names from the
// repository's cache.
//
// Failures never reach callers: the previous records stay. Lives on the UI
// thread; after dispose() a load in flight finishes without notifying.
class RecommendationsProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recommendationsLoading READ recommendationsLoading NOTIFY changed)
public:
    // Null while the wallet layer has not started.
    using ApiLookup = std::function<std::shared_ptr<ISynapseEverRepository>()>;
    using NftRoomsLookup = std::function<std::shared_ptr<INftRoomRepository>()>;

    RecommendationsProvider(std::shared_ptr<IRecommendationChatList> chats, NftRoomsLookup nftRooms, ApiLookup api,
                            QObject *parent = nullptr);
    ~RecommendationsProvider() override;

    // One record per server item, in the server's order.
    const QList<Recommendation> &recommendations() const { return m_built; }
    QList<RecommendationAIAssistant> aiAssistants() const;
    // True until the first load has ended, with or without success.
    bool recommendationsLoading() const { return !m_firstLoadDone; }
    // Completes when the first load has ended (at once after that); never
    // fails, and also completes when the provider is disposed first.
    QCoro::Task<> awaitInitRecommendations();

    // The first record with that id: a room id for group rooms, the
    // partner's user id for direct chats.
    std::optional<Recommendation> getRecommendationById(const QString &id) const;
    // The first record linked to that local room.
    std::optional<Recommendation> getRecommendationByRoom(const QString &roomId) const;
    // How many records are flagged new.
    int newCount() const;

    void didChangeAppLifecycleState(AppLifecycleState state);
    // Starts a load unless one runs; the task ends with the load it started
    // (at once when it was dropped).
    QCoro::Task<> loadRecommendations();
    bool isLoadRunning() const { return m_loading; }

    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    // After every load and every rebuild for a chat-list change.
    void changed();
    void firstLoadDone();

private:
    static QCoro::Task<> load(QPointer<RecommendationsProvider> self);
    static QCoro::Task<> fillCollections(QPointer<RecommendationsProvider> self,
                                         std::shared_ptr<INftRoomRepository> repository);
    void build();
    void updateRecommendations();
    void finishFirstLoad();
    void notify();

    std::shared_ptr<IRecommendationChatList> m_chats;
    NftRoomsLookup m_nftRooms;
    ApiLookup m_api;
    QList<SynapseEverRecommendation> m_raw;
    QList<Recommendation> m_built;
    QMetaObject::Connection m_lifecycle;
    QMetaObject::Connection m_chatsConnection;
    bool m_loading = false;
    bool m_firstLoadDone = false;
    bool m_disposed = false;
};

} // namespace quelt
