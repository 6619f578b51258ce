/*
 * Follows the partner and the room of a one-to-one chat: name and picture, presence, typing, and
 * the blocked and muted marks. start() connects the client's signals, reads what the client
 * already holds, then launches three coroutines that join the room, fetch the profile and ask for
 * the presence. Later syncs and presence signals pass through the same read methods, which emit
 * only when a value changed. The coroutines are static and hold the model by QPointer, since it
 * may be closed or destroyed while they wait; m_closed makes late answers fall away.
 */
#include "DirectChatModel.h"

#include "ConversationRules.h"

#include "IBlockedUsersManager.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"
#include "NextSignal.h"
#include "OnlineMembers.h"
#include "ResolverScope.h"
#include "Room.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(lcDirectChat, "quelt.chat.direct")

namespace quelt::chat {

using namespace std::chrono_literals;

DirectChatModel::DirectChatModel(QObject *parent) : QObject(parent) {}

DirectChatModel::~DirectChatModel() { close(); }

bool DirectChatModel::start(const QString &userId, const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_services.client || userId.isEmpty() || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    Services services;
    services.client = matrix->client();
    services.blocked = resolver->resolveOrNull<IBlockedUsersManager>();
    // The same object seen as a QObject. It is null without a manager or when the manager's class
    // is no QObject; the mark then follows syncs and our own unblocking.
    services.blockedNotifier = dynamic_cast<QObject *>(services.blocked.get());
    start(std::move(services), userId, roomId);
    return true;
}

void DirectChatModel::start(Services services, const QString &userId, const QString &roomId)
{
    // The stored client marks a started model, so a second start is ignored and no signal is
    // connected twice.
    if (m_services.client || !services.client)
        return;
    m_services = std::move(services);
    m_userId = userId;
    m_roomId = roomId;
    emit startedChanged();
    matrix::MatrixClient *client = m_services.client;
    m_syncConnection = connect(client, &matrix::MatrixClient::synced, this, [this](const matrix::SyncUpdate &update) {
        // The ignored-user list travels as account data: any sync may change it.
        readBlocked();
        readMuted();
        if (update.isRoomUpdate() && syncNamesRoom(update, m_roomId))
            readRoom();
    });
    // Only the partner's own change is worth a look; the signal carries it.
    m_presenceConnection = connect(client, &matrix::MatrixClient::presenceChanged, this,
                                   [this](const matrix::PresenceInfo &presence) {
                                       if (presence.userId == m_userId)
                                           setStatus(presenceKey(presence));
                                   });
    // The notifier is known only as a plain QObject, so changed() is looked up by name at run
    // time. That form needs a slot known to the meta-object system, which is why readBlockedSlot
    // exists beside readBlocked.
    if (m_services.blockedNotifier)
        m_blockedConnection = connect(m_services.blockedNotifier, SIGNAL(changed()), this, SLOT(readBlockedSlot()));
    readBlocked();
    readMuted();
    readRoom();
    // Shows the last known presence at once; the answer to fetchPresence replaces it later.
    if (const auto cached = client->cachedPresence(m_userId))
        setStatus(presenceKey(*cached));
    joinRoom(this, client, m_roomId);
    fetchProfile(this, client, m_userId);
    fetchPresence(this, client, m_userId);
}

void DirectChatModel::readBlockedSlot() { readBlocked(); }

QString DirectChatModel::partnerName() const { return m_displayName.isEmpty() ? m_userId : m_displayName; }

QString DirectChatModel::partnerTitle() const
{
    if (!m_displayName.isEmpty())
        return m_displayName;
    // Without a name the title is the id's local part: "@user:host" is cut to "@user" at the
    // colon, then to "user".
    QString local = m_userId.section(QLatin1Char(':'), 0, 0);
    if (local.startsWith(QLatin1Char('@')))
        local.remove(0, 1);
    return local;
}

QString DirectChatModel::presenceKey(const matrix::PresenceInfo &presence)
{
    if (presence.presence == QLatin1String("online"))
        return QStringLiteral("online");
    // Reached only when the state is not "online": a partner in another state who is flagged as
    // active gets "currentlyActive", and a missing flag counts as not active.
    if (presence.currentlyActive.value_or(false))
        return QStringLiteral("currentlyActive");
    return QStringLiteral("offline");
}

void DirectChatModel::setStatus(const QString &status)
{
    // fetchPresence relies on this check of m_closed, as it tests only that the model still
    // exists.
    if (m_closed || m_presence == status)
        return;
    m_presence = status;
    emit statusChanged();
}

void DirectChatModel::readBlocked()
{
    if (m_closed)
        return;
    const bool blocked = m_services.blocked && m_services.blocked->isBlocked(m_userId);
    if (blocked == m_blocked)
        return;
    m_blocked = blocked;
    emit blockedChanged();
}

void DirectChatModel::readMuted()
{
    if (!m_closed && readRoomMuted(m_services.client, m_roomId, m_muted))
        emit statusChanged();
}

void DirectChatModel::readRoom()
{
    if (m_closed || !m_services.client)
        return;
    const matrix::Room *room = m_services.client->room(m_roomId);
    if (!room)
        return;
    const bool typing = room->typingUserIds().contains(m_userId);
    if (typing != m_partnerTyping) {
        m_partnerTyping = typing;
        emit statusChanged();
    }
    // Until the profile arrives the room's member record names the partner.
    if (m_displayName.isEmpty()) {
        const QString name = room->memberDisplayName(m_userId);
        // A name equal to the id is not stored, so m_displayName stays empty and partnerTitle can
        // still shorten the id.
        if (!name.isEmpty() && name != m_userId) {
            m_displayName = name;
            emit profileChanged();
        }
    }
}

// Looks the room up, syncing once if the client does not have it yet, joins it when the membership
// is anything but "join", and then reports the model ready.
QCoro::Task<> DirectChatModel::joinRoom(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                        QString roomId)
{
    try {
        matrix::Room *room = client->room(roomId);
        if (!room) {
            co_await client->oneShotSync();
            if (client && !client->areRoomsLoaded())
                co_await nextSignal(client.data(), &matrix::MatrixClient::roomsLoaded);
            // Both waits above may outlast the model or the client, so the two are checked before
            // the room is looked up again.
            if (!self || self->m_closed || !client)
                co_return;
            room = client->room(roomId);
        }
        if (room && room->membership() != QLatin1String("join")) {
            // An invitation (or a chat left earlier) is joined without asking;
            // the timeline opens once the join came back in a sync.
            auto waiter = client->expectRoomInSync(roomId);
            try {
                co_await client->joinRoom(roomId);
                const std::optional<std::chrono::milliseconds> limit = std::chrono::milliseconds(30s);
                co_await waiter->wait(limit);
            } catch (...) {
                qCWarning(lcDirectChat) << "Joining the direct chat failed; it opens as the client has it";
            }
        }
    } catch (...) {
        qCWarning(lcDirectChat) << "Looking up the direct chat failed";
    }
    // Failures above are only logged and also end up here, so readiness is reported even if the
    // room was not found or joined. The room is read first, so that its facts are in place when
    // readyChanged goes out.
    if (!self || self->m_closed)
        co_return;
    self->readRoom();
    self->m_ready = true;
    emit self->readyChanged();
}

QCoro::Task<> DirectChatModel::fetchProfile(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                            QString userId)
{
    try {
        const matrix::Profile profile = co_await client->getProfile(userId);
        if (!self || self->m_closed || !client)
            co_return;
        QString avatar;
        if (!profile.avatarUrl.isEmpty())
            avatar = MatrixUriExt::getThumbnailUriV1(QUrl(profile.avatarUrl), client->cachedMediaEndpoints(), 128, 128)
                         .toString();
        const QString name = profile.displayName.trimmed();
        if (name == self->m_displayName && avatar == self->m_avatarUrl)
            co_return;
        // An empty name in the profile keeps the one already known, perhaps from the room's member
        // record, whereas an empty picture does clear the former one.
        if (!name.isEmpty())
            self->m_displayName = name;
        self->m_avatarUrl = avatar;
        emit self->profileChanged();
    } catch (...) {
        qCInfo(lcDirectChat) << "Reading the partner's profile failed";
    }
}

QCoro::Task<> DirectChatModel::fetchPresence(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                             QString userId)
{
    try {
        const matrix::PresenceInfo presence = co_await askPresence(client, userId);
        if (self)
            self->setStatus(presenceKey(presence));
    } catch (...) {
        // The former line stays.
        qCInfo(lcDirectChat) << "Reading the partner's presence failed";
    }
}

void DirectChatModel::unblock()
{
    if (m_closed || m_unblocking || !m_services.blocked)
        return;
    // Set before the request starts, so a second call is refused until runUnblock has finished;
    // blockedChanged announces this state too.
    m_unblocking = true;
    emit blockedChanged();
    runUnblock(this, m_services.blocked, m_userId);
}

QCoro::Task<> DirectChatModel::runUnblock(QPointer<DirectChatModel> self, std::shared_ptr<IBlockedUsersManager> blocked,
                                          QString userId)
{
    bool failed = false;
    try {
        co_await blocked->unBlockUser(userId);
    } catch (...) {
        failed = true;
        qCWarning(lcDirectChat) << "Unblocking the partner failed";
    }
    if (!self || self->m_closed)
        co_return;
    self->m_unblocking = false;
    self->readBlocked();
    // Emitted even if readBlocked saw no change, because m_unblocking has changed; after a failure
    // the blocked mark may well be the same as before.
    emit self->blockedChanged();
    if (failed)
        emit self->unblockFailed();
}

void DirectChatModel::openProfile()
{
    if (!m_closed && m_services.client)
        checkProfile(this, m_services.client, m_userId);
}

// Asks for the profile and answers with exactly one of profileOpened or profileMissing, unless the
// model is closed or gone by then.
QCoro::Task<> DirectChatModel::checkProfile(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                            QString userId)
{
    // Shared by the timer and the coroutine: whichever comes first sets it and emits, and the
    // other then does nothing. A reply after kProfileTimeoutMs therefore no longer opens the
    // profile.
    auto settled = std::make_shared<bool>(false);
    QTimer::singleShot(kProfileTimeoutMs, self.data(), [self, settled] {
        if (*settled || !self || self->m_closed)
            return;
        *settled = true;
        emit self->profileMissing();
    });
    bool found = false;
    try {
        const std::optional<std::chrono::milliseconds> fresh = std::chrono::milliseconds(0);
        co_await client->getProfile(userId, fresh);
        found = true;
    } catch (...) {
        qCInfo(lcDirectChat) << "The partner's profile could not be read";
    }
    if (*settled || !self || self->m_closed)
        co_return;
    *settled = true;
    if (found)
        emit self->profileOpened(userId);
    else
        emit self->profileMissing();
}

void DirectChatModel::leave()
{
    // A room the client does not know cannot be left, and a leave under way is not started twice.
    if (m_closed || m_leaving || !m_services.client || !m_services.client->room(m_roomId))
        return;
    m_leaving = true;
    runLeave(this, m_services.client, m_roomId);
}

QCoro::Task<> DirectChatModel::runLeave(QPointer<DirectChatModel> self, QPointer<matrix::MatrixClient> client,
                                        QString roomId)
{
    try {
        // Taken before the request, as in joinRoom, so that the sync showing the departure is not
        // missed.
        auto waiter = client->expectRoomInSync(roomId);
        co_await client->leaveRoom(roomId);
        const std::optional<std::chrono::milliseconds> limit = std::chrono::milliseconds(30s);
        co_await waiter->wait(limit);
    } catch (...) {
        qCWarning(lcDirectChat) << "Leaving the direct chat failed";
        // Cleared only on failure, so the user can try again; after a success the mark stays and
        // further calls are ignored.
        if (self)
            self->m_leaving = false;
        co_return;
    }
    if (self && !self->m_closed)
        emit self->left();
}

void DirectChatModel::close()
{
    if (m_closed)
        return;
    // Stays set for good, and the client is kept, so a closed model cannot be started again. The
    // destructor calls close() too, which the check above makes harmless after an explicit close.
    m_closed = true;
    disconnect(m_syncConnection);
    disconnect(m_presenceConnection);
    disconnect(m_blockedConnection);
}

} // namespace quelt::chat
