#pragma once

// A user screen model whose requests the test holds open and answers.

#include "IRoomUserModel.h"

#include <QCoroSignal>
#include <QObject>

namespace quelt::room::testing {

// Holds a request until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    bool open = true;
    // The flag is set before the signal, so requests that arrive later pass straight through,
    // while those already waiting are resumed by the signal.
    void release()
    {
        open = true;
        emit opened();
    }
signals:
    void opened();
};

// A gate must be closed before the request is made. Closing it afterwards does not stop a
// coroutine that has already passed.
inline QCoro::Task<> pass(Gate *gate)
{
    if (!gate->open)
        co_await qCoro(gate, &Gate::opened);
}

class FakeUserModel final : public IRoomUserModel {
public:
    QString ownUserId() const override { return me; }
    QCoro::Task<std::optional<UserInfoModel>> fetchUserInfo(QString userId) override
    {
        // Counted before the gate, so a held request is already visible to the test.
        ++infoRequests;
        co_await pass(&infoGate);
        if (!info)
            co_return std::nullopt;
        // The stored profile carries no fixed id; the copy takes the id that was asked for, so one
        // profile serves any page.
        UserInfoModel copy = *info;
        copy.userId = userId;
        co_return copy;
    }
    QCoro::Task<QStringList> fetchUserDomains(QString) override
    {
        ++domainRequests;
        co_await pass(&domainGate);
        co_return domains;
    }
    bool isRecommendation(const QString &userId) const override { return recommendations.contains(userId); }
    bool checkIsBlockedUser(const QString &userId) const override { return blocked.contains(userId); }
    bool isMuteChatRoom(const QString &) override { return muted; }
    bool toggleMuteRoom(const QString &) override
    {
        muted = !muted;
        return muted;
    }
    void openChatWithUser(QString userId, std::optional<QString> directRoomId) override
    {
        // A dash marks a call without a direct room, as in "@bob:host|-".
        opened << userId + u'|' + directRoomId.value_or(QStringLiteral("-"));
    }
    bool canStartCalls() const override { return true; }
    QCoro::Task<> startCall(QString userId, CallKind kind) override
    {
        calls << userId + (kind == CallKind::video ? QStringLiteral("|video") : QStringLiteral("|voice"));
        co_return;
    }
    QCoro::Task<bool> blockUser(QString userId) override
    {
        co_await pass(&blockGate);
        // A refused block returns false and leaves the list untouched.
        if (blockFails)
            co_return false;
        blocked << userId;
        co_return true;
    }
    QCoro::Task<bool> unblockUser(QString userId) override
    {
        blocked.removeAll(userId);
        co_return true;
    }
    QCoro::Task<bool> deleteChat(QString roomId) override
    {
        co_await pass(&leaveGate);
        if (leaveFails)
            co_return false;
        left << roomId;
        co_return true;
    }
    void goHome() override { steps << QStringLiteral("home"); }
    void maybePopChats() override { steps << QStringLiteral("popChats"); }
    void popRoute() override { steps << QStringLiteral("pop"); }

    QString me = "@me:host";
    std::optional<UserInfoModel> info = UserInfoModel{"Bob", {}, {}, {}, {}, UserStatus::online, "!dm:host", {}, {}};
    QStringList domains;
    QStringList recommendations;
    QStringList blocked;
    QStringList opened, calls, left, steps;
    bool muted = false;
    bool blockFails = false;
    bool leaveFails = false;
    int infoRequests = 0;
    int domainRequests = 0;
    // Requests held at a gate resume into this object's fields, so the fake has to outlive them.
    Gate infoGate, domainGate, blockGate, leaveGate;
};

} // namespace quelt::room::testing
