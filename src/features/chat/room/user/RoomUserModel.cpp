#include "RoomUserModel.h"

#include "ChatMuteRepository.h"
#include "IBlockedUsersManager.h"
#include "IChatListRows.h"
#include "IChatsNavigation.h"
#include "ISynapseEverRepository.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "RoomUserValues.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomUserModel, "quelt.room.user.model")

namespace quelt::room {

namespace {

constexpr int kAvatarSide = 480;

QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcRoomUserModel) << "A chat navigation failed";
    }
}

} // namespace

RoomUserModel::RoomUserModel(Services services) : m_services(std::move(services)) {}

QString RoomUserModel::ownUserId() const { return m_services.client ? m_services.client->userId() : QString(); }

void RoomUserModel::report(std::exception_ptr error) const
{
    if (m_services.onError)
        m_services.onError(error);
    else
        qCWarning(lcRoomUserModel) << "A user screen request failed";
}

bool RoomUserModel::walletsAvailable() const
{
    return m_services.ever && m_services.walletsAvailable && m_services.walletsAvailable();
}

std::optional<QString> RoomUserModel::directRoomOf(const QString &userId) const
{
    if (!m_services.client)
        return std::nullopt;
    const auto direct = m_services.client->directChats().value(userId);
    for (const auto &roomId : direct) {
        const auto *room = m_services.client->room(roomId);
        if (room && (room->membership() == QLatin1String("join") || room->membership() == QLatin1String("invite")))
            return roomId;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<UserInfoModel>> RoomUserModel::fetchUserInfo(QString userId)
{
    QPointer<matrix::MatrixClient> client = m_services.client;
    if (!client)
        co_return std::nullopt;
    try {
        const matrix::Profile profile = co_await client->getProfile(userId);
        if (!client)
            co_return std::nullopt;
        UserInfoModel info;
        info.userId = userId;
        info.directRoomId = directRoomOf(userId);
        if (walletsAvailable())
            info.wallets = co_await m_services.ever->anyUserWallets(userId);
        info.presence = co_await fetchUserStatus(userId);
        if (!client)
            co_return std::nullopt;
        info.displayName = profile.displayName.isEmpty() ? clearUserId(userId) : profile.displayName;
        if (!profile.avatarUrl.isEmpty()) {
            const QUrl thumb = MatrixUriExt::getThumbnailUriV1(QUrl(profile.avatarUrl), client->cachedMediaEndpoints(),
                                                               kAvatarSide, kAvatarSide);
            if (!thumb.isEmpty())
                info.avatarUrl = thumb.toString(QUrl::FullyEncoded);
        }
        co_return info;
    } catch (...) {
        report(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<UserStatus> RoomUserModel::fetchUserStatus(QString userId)
{
    QPointer<matrix::MatrixClient> client = m_services.client;
    if (!client)
        co_return UserStatus::offline;
    try {
        const matrix::PresenceInfo presence = co_await client->getPresence(userId);
        co_return statusOfPresence(presence.presence, presence.currentlyActive);
    } catch (...) {
        qCInfo(lcRoomUserModel) << "Presence request failed; shown as offline";
    }
    co_return UserStatus::offline;
}

QCoro::Task<QStringList> RoomUserModel::fetchUserDomains(QString userId)
{
    if (!walletsAvailable())
        co_return QStringList();
    try {
        co_return co_await m_services.ever->getDomainByUser(userId);
    } catch (...) {
        report(std::current_exception());
    }
    co_return QStringList();
}

bool RoomUserModel::isRecommendation(const QString &userId) const
{
    return m_services.isRecommendation && m_services.isRecommendation(userId);
}

bool RoomUserModel::checkIsBlockedUser(const QString &userId) const
{
    return m_services.blocked && m_services.blocked->isBlocked(userId);
}

bool RoomUserModel::isMuteChatRoom(const QString &userId)
{
    const auto roomId = directRoomOf(userId);
    return roomId && m_services.client && m_services.client->isRoomMuted(*roomId);
}

bool RoomUserModel::toggleMuteRoom(const QString &userId)
{
    const auto roomId = directRoomOf(userId);
    if (!roomId || !m_services.mute)
        return false;
    try {
        return m_services.mute->toggleMuteRoom(*roomId);
    } catch (...) {
        report(std::current_exception());
    }
    return false;
}

void RoomUserModel::openChatWithUser(QString userId, std::optional<QString> directRoomId)
{
    if (!m_services.navigation)
        return;
    if (directRoomId && m_services.chats) {
        for (const auto &row : m_services.chats->chatRows()) {
            if (row.roomId == *directRoomId) {
                runDetached(m_services.navigation->navigateToLocalChat(row));
                return;
            }
        }
    }
    runDetached(m_services.navigation->navigateToRemoteUser(std::move(userId), true));
}

QCoro::Task<> RoomUserModel::startCall(QString userId, CallKind kind)
{
    const auto roomId = directRoomOf(userId);
    if (!roomId || !m_services.calls)
        co_return;
    try {
        co_await m_services.calls->inviteUserToCall(*roomId, userId, kind);
    } catch (...) {
        report(std::current_exception());
    }
}

QCoro::Task<bool> RoomUserModel::blockUser(QString userId)
{
    if (!m_services.blocked)
        co_return false;
    try {
        co_await m_services.blocked->blockUser(userId);
        co_return true;
    } catch (...) {
        report(std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> RoomUserModel::unblockUser(QString userId)
{
    if (!m_services.blocked)
        co_return false;
    try {
        co_await m_services.blocked->unBlockUser(userId);
        co_return true;
    } catch (...) {
        report(std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> RoomUserModel::deleteChat(QString roomId)
{
    QPointer<matrix::MatrixClient> client = m_services.client;
    if (!client || !client->room(roomId))
        co_return true; // nothing to leave
    try {
        co_await client->leaveRoom(roomId);
        co_return true;
    } catch (...) {
        report(std::current_exception());
    }
    co_return false;
}

void RoomUserModel::goHome()
{
    if (m_services.goHome)
        m_services.goHome();
}

void RoomUserModel::maybePopChats()
{
    if (m_services.maybePopChats)
        m_services.maybePopChats();
}

void RoomUserModel::popRoute()
{
    if (m_services.pop)
        m_services.pop();
}

} // namespace quelt::room
