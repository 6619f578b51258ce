#pragma once

#include "UserInfoModel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::room {

// Starts a call with a user in their direct chat. The calls feature provides
// it; until it is there the user screen holds none and offers no call.
class IUserCallStarter {
public:
    virtual ~IUserCallStarter() = default;
    virtual QCoro::Task<> inviteUserToCall(QString roomId, QString userId, CallKind kind) = 0;
};

// What the user screen needs of the signed-in scope. Failures go to the
// screen's error handler (logged and shown); the operations then give the
// neutral answer each one names.
class IRoomUserModel {
public:
    virtual ~IRoomUserModel() = default;

    virtual QString ownUserId() const = 0;
    // Profile, direct chat, wallets and presence; nullopt after a failure.
    virtual QCoro::Task<std::optional<UserInfoModel>> fetchUserInfo(QString userId) = 0;
    // Empty without the blockchain extension or after a failure.
    virtual QCoro::Task<QStringList> fetchUserDomains(QString userId) = 0;
    virtual bool isRecommendation(const QString &userId) const = 0;
    virtual bool checkIsBlockedUser(const QString &userId) const = 0;
    // Whether the direct chat with the user is muted; false without one.
    virtual bool isMuteChatRoom(const QString &userId) = 0;
    // Mutes or unmutes the direct chat; whether it is muted now.
    virtual bool toggleMuteRoom(const QString &userId) = 0;
    // Opens the direct chat (or starts one) without waiting for it.
    virtual void openChatWithUser(QString userId, std::optional<QString> directRoomId) = 0;
    virtual bool canStartCalls() const = 0;
    virtual QCoro::Task<> startCall(QString userId, CallKind kind) = 0;
    // Whether the request succeeded; a failure has been shown already.
    virtual QCoro::Task<bool> blockUser(QString userId) = 0;
    virtual QCoro::Task<bool> unblockUser(QString userId) = 0;
    virtual QCoro::Task<bool> deleteChat(QString roomId) = 0;
    // Both navigators back to their first route (closes the screen).
    virtual void goHome() = 0;
    virtual void maybePopChats() = 0;
    virtual void popRoute() = 0;
};

} // namespace quelt::room
