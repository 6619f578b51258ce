#pragma once

#include "IRoomUserModel.h"

#include <QPointer>

#include <exception>
#include <functional>

namespace quelt {
class IBlockedUsersManager;
class IChatListRows;
class IChatMuteRepository;
class IChatsNavigation;
class ISynapseEverRepository;
namespace matrix {
class MatrixClient;
}
} // namespace quelt

namespace quelt::room {

// The user screen's model over the services of the signed-in scope. Every
// service but the client is optional: a missing one gives the neutral answer
// (no wallets, not blocked, not muted, no call).
class RoomUserModel final : public IRoomUserModel {
public:
    struct Services {
        QPointer<matrix::MatrixClient> client;
        ISynapseEverRepository *ever = nullptr;
        // Whether the homeserver offers the blockchain extension and the
        // wallet layer has started: only then are wallets and domains asked.
        std::function<bool()> walletsAvailable;
        IBlockedUsersManager *blocked = nullptr;
        IChatsNavigation *navigation = nullptr;
        IChatListRows *chats = nullptr;
        IChatMuteRepository *mute = nullptr;
        IUserCallStarter *calls = nullptr;
        std::function<bool(const QString &userId)> isRecommendation;
        std::function<void()> goHome;
        std::function<void()> maybePopChats;
        std::function<void()> pop;
        // The screen's error handler: logs and shows the failure.
        std::function<void(std::exception_ptr)> onError;
    };

    explicit RoomUserModel(Services services);

    QString ownUserId() const override;
    QCoro::Task<std::optional<UserInfoModel>> fetchUserInfo(QString userId) override;
    QCoro::Task<QStringList> fetchUserDomains(QString userId) override;
    bool isRecommendation(const QString &userId) const override;
    bool checkIsBlockedUser(const QString &userId) const override;
    bool isMuteChatRoom(const QString &userId) override;
    bool toggleMuteRoom(const QString &userId) override;
    void openChatWithUser(QString userId, std::optional<QString> directRoomId) override;
    bool canStartCalls() const override { return m_services.calls != nullptr; }
    QCoro::Task<> startCall(QString userId, CallKind kind) override;
    QCoro::Task<bool> blockUser(QString userId) override;
    QCoro::Task<bool> unblockUser(QString userId) override;
    QCoro::Task<bool> deleteChat(QString roomId) override;
    void goHome() override;
    void maybePopChats() override;
    void popRoute() override;

    // The presence the user screen shows; offline when the request fails.
    QCoro::Task<UserStatus> fetchUserStatus(QString userId);

private:
    // The joined or invited direct chat with the user, if the client knows one.
    std::optional<QString> directRoomOf(const QString &userId) const;
    bool walletsAvailable() const;
    void report(std::exception_ptr error) const;

    Services m_services;
};

} // namespace quelt::room
