#include "BlockedUsersManager.h"

#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixClientExtension.h"
#include "MatrixUriExt.h"

#include <QPointer>

#include <deque>
#include <optional>

namespace quelt {

BlockedUsersManager::BlockedUsersManager(std::function<matrix::MatrixClient *()> activeClient, QObject *parent)
    : QObject(parent), m_activeClient(std::move(activeClient))
{
}

BlockedUsersManager::BlockedUsersManager(Matrix &accounts, QObject *parent)
    : BlockedUsersManager(activeClientOf(accounts), parent)
{
}

std::function<matrix::MatrixClient *()> BlockedUsersManager::activeClientOf(Matrix &accounts)
{
    return [&accounts]() -> matrix::MatrixClient * {
        try {
            return accounts.client();
        } catch (const std::logic_error &) {
            return nullptr; // no account opened yet
        }
    };
}

matrix::MatrixClient &BlockedUsersManager::client() const
{
    matrix::MatrixClient *active = m_activeClient ? m_activeClient() : nullptr;
    if (!active)
        throw matrix::MatrixException(matrix::MatrixException::Kind::InvalidArgument,
                                      QStringLiteral("no signed-in account"));
    return *active;
}

bool BlockedUsersManager::isBlocked(const QString &userId) const
{
    matrix::MatrixClient *active = m_activeClient ? m_activeClient() : nullptr;
    return active && active->ignoredUsers().contains(userId);
}

QCoro::Task<> BlockedUsersManager::blockUser(QString userId)
{
    QPointer<BlockedUsersManager> self(this);
    matrix::MatrixClient &c = client();
    co_await c.ignoreUser(userId);
    co_await c.oneShotSync();
    if (self)
        emit changed();
}

QCoro::Task<> BlockedUsersManager::unBlockUser(QString userId)
{
    QPointer<BlockedUsersManager> self(this);
    matrix::MatrixClient &c = client();
    co_await c.unignoreUser(userId);
    co_await c.oneShotSync();
    if (self)
        emit changed();
}

QCoro::Task<> BlockedUsersManager::unBlockBatch(QStringList userIds)
{
    QPointer<BlockedUsersManager> self(this);
    matrix::MatrixClient &c = client();
    co_await MatrixClientExtension::unignoreUsers(c, userIds);
    co_await c.oneShotSync();
    if (self)
        emit changed();
}

namespace {

// How many profiles are asked for at once: enough to hide the round trips
// of a long list, few enough not to meet the server's rate limits.
constexpr int kProfileReadsAtOnce = 8;

QCoro::Task<std::optional<BlockedUser>> readBlockedUser(matrix::MatrixClient *client, QString id,
                                                        matrix::MediaEndpoints media)
{
    try {
        const matrix::Profile profile = co_await client->getProfile(id);
        BlockedUser user;
        user.userId = id;
        user.displayName = profile.displayName;
        if (!profile.avatarUrl.isEmpty()) {
            const QUrl thumb = MatrixUriExt::getThumbnailUriV1(QUrl(profile.avatarUrl), media,
                                                               BlockedUsersManager::avatarSize,
                                                               BlockedUsersManager::avatarSize);
            if (!thumb.isEmpty())
                user.avatarThumbnailUrl = thumb.toString();
        }
        co_return user;
    } catch (const matrix::MatrixException &) {
        // One unreadable profile must not hide the rest of the list.
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<QList<BlockedUser>> BlockedUsersManager::getBlockedUsers()
{
    matrix::MatrixClient &c = client();
    const QStringList ids = c.ignoredUsers();
    matrix::MediaEndpoints media = c.cachedMediaEndpoints();
    try {
        media = co_await c.mediaEndpoints();
    } catch (const matrix::MatrixException &) {
        // The pictures may not load; the names still show.
    }
    // A few look-ups run side by side; their answers are taken in list order.
    QList<BlockedUser> users;
    std::deque<QCoro::Task<std::optional<BlockedUser>>> reading;
    qsizetype next = 0;
    std::optional<BlockedUser> user; // outside the loop: it lives across the waits
    while (next < ids.size() || !reading.empty()) {
        while (next < ids.size() && reading.size() < kProfileReadsAtOnce)
            reading.push_back(readBlockedUser(&c, ids.at(next++), media));
        user = co_await std::move(reading.front());
        reading.pop_front();
        if (user)
            users << *user;
    }
    co_return users;
}

} // namespace quelt
