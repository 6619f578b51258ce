#pragma once

#include "IChatsNavigation.h"
#include "Recommendation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
class MatrixException;
} // namespace quelt::matrix

namespace quelt {

class ILinkNavigator;
class INftRoomRepository;
class NetworkErrorHandler;
class RecommendationsProvider;
class TimelineReadAhead;

// The one place that opens a conversation. Callers hand it a room of the
// chat list, a room id or alias, a user id or a recommendation; it joins the
// room or starts the direct chat when needed, then pushes the conversation
// route on the chats navigator (through the link navigator, which sends chat
// routes there), replacing the open conversation. The conversation's newest
// stored page starts being read (`TimelineReadAhead`) as its route is pushed,
// while the screen is made.
//
// It never throws to its callers: every failure goes to its error handler,
// which turns the homeserver's refusals of token- and NFT-gated rooms into
// their room-access sheets. One navigation runs at a time: while
// `navigateToRoom`, `navigateToRemoteUser` or `navigateToRemoteGroup` runs,
// further calls of those three return at once. Every wait for a room to
// show up in a sync ends after `kSyncWaitLimit` at the latest (a room that is
// late opens anyway: the screens look their room up themselves), so a lost
// sync cannot keep the navigation busy for good.
//
// Lives on the UI thread, in the signed-in scope. After dispose(), joins
// already sent complete on the server but nothing more is pushed.
class ChatsNavigationRepository final : public QObject, public IChatsNavigation {
    Q_OBJECT
public:
    // True when the wallet has a current account.
    using WalletTest = std::function<bool()>;
    // The NFT collection look-ups; null while the wallet layer is off.
    using NftRoomsLookup = std::function<std::shared_ptr<INftRoomRepository>()>;

    struct Services {
        matrix::MatrixClient *client = nullptr;
        std::shared_ptr<ILinkNavigator> navigator;
        std::shared_ptr<NetworkErrorHandler> errors;
        // May be null: then no id is a recommendation.
        QPointer<RecommendationsProvider> recommendations;
        NftRoomsLookup nftRooms;
        WalletTest hasWallet;
        // May be null: then each conversation reads its timeline once its
        // screen is made.
        std::shared_ptr<TimelineReadAhead> readAhead;
        // Called as a conversation's route is pushed, before its screen is
        // made: starts elsewhere what the screen will need, so that it is
        // ready when asked for. May be empty.
        std::function<void()> prepareConversation;
    };

    static constexpr std::chrono::milliseconds kSyncWaitLimit{30'000};
    static constexpr std::chrono::milliseconds kRemoteJoinSyncWait{3'000};

    static inline const QString kGroupRoute = QStringLiteral("group_chat_screen");
    static inline const QString kDirectRoute = QStringLiteral("user_chat_screen");
    static inline const QString kAiAssistantRoute = QStringLiteral("digital_person_chat_screen");
    static inline const QString kSavedMessagesRoute = QStringLiteral("saved_messages_chat_screen");

    explicit ChatsNavigationRepository(Services services, QObject *parent = nullptr);
    ~ChatsNavigationRepository() override;

    // Opens a room the client knows (by id): saved messages, a recommended
    // room or bot through its recommendation, else a group or direct chat,
    // joining first when the user is not a member.
    QCoro::Task<> navigateToRoom(QString roomId);
    QCoro::Task<> navigateToLocalChat(ChatListRow row) override;
    QCoro::Task<> navigateToRemoteUser(QString userId, bool replace) override;
    QCoro::Task<> navigateToRemoteGroup(QString roomIdOrAlias, bool replace) override;
    QCoro::Task<> navigateToRecommendation(Recommendation recommendation);
    // Pushes the saved-messages conversation, replacing the open one.
    void navigateToSavedMessages(const QString &roomId);

    void dispose();
    bool isDisposed() const { return m_disposed; }
    bool isBusy() const { return m_busy; }

    // The server part of a room id or alias: everything after its first
    // ":" (a port or an IPv6 literal stays), used unchanged as "via". Throws
    // std::invalid_argument for an id without ":" or with nothing after it.
    static QString roomServer(const QString &roomIdOrAlias);

    // The route arguments (the screens read these keys).
    static QVariantMap groupArguments(const QString &roomId, bool readonly);
    static QVariantMap directArguments(const QString &userId, const QString &roomId, bool readonly, bool botChat);

signals:
    // A route was pushed (for views that wait for the navigation).
    void navigated(const QString &route, const QVariantMap &arguments);

private:
    struct BusyGuard;

    QCoro::Task<bool> checkJoinRoom(QString roomId);
    QCoro::Task<bool> joinRemoteGroup(QString roomIdOrAlias, bool replace, bool readonly);
    // The direct chat with a bot or an assistant: its local room, or a new
    // one from the server without one.
    QCoro::Task<bool> openBotChat(bool aiAssistant, bool readonly, QString botUserId,
                                  std::optional<QString> localRoomId);
    QCoro::Task<bool> navigateToLocalGroup(bool readonly, QString roomId, bool walletNeeded);
    // The existing direct room with the assistant, else a new one without
    // encryption in which the assistant may moderate.
    QCoro::Task<QString> startAiAssistantChat(QString assistantId);
    QCoro::Task<> waitForSync(QString roomId, std::chrono::milliseconds limit);

    void navigateToGroup(const QString &roomId, bool replace, bool readonly);
    void navigateToDirectChat(bool aiAssistant, bool readonly, bool botChat, bool replace, const QString &userId,
                              const QString &roomId);
    void push(const QString &route, const QVariantMap &arguments, bool replace);
    void postEmptyReadMarkers(const QString &roomId);
    // A failed join: gated-room refusals become their room-access failures.
    void handleJoinError(std::exception_ptr error);
    void handleError(std::exception_ptr error);
    bool walletTest();
    QCoro::Task<std::optional<Recommendation>> recommendationFor(QString id);

    QPointer<matrix::MatrixClient> m_client;
    std::shared_ptr<ILinkNavigator> m_navigator;
    std::shared_ptr<NetworkErrorHandler> m_errors;
    QPointer<RecommendationsProvider> m_recommendations;
    NftRoomsLookup m_nftRooms;
    WalletTest m_hasWallet;
    std::shared_ptr<TimelineReadAhead> m_readAhead;
    std::function<void()> m_prepareConversation;
    bool m_disposed = false;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
