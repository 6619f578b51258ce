#include "SavedMessagesManager.h"

#include "Logger.h"
#include "MatrixClient.h"
#include "MatrixRoomExtension.h"
#include "S.h"

#include <QCoroSignal>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcSavedMessages, "quelt.profile.saved_messages", QtWarningMsg)

// Built outside the coroutines: string literals inside a coroutine body trip
// this compiler.
matrix::CreateRoomRequest savedMessagesRoomRequest()
{
    S s;
    matrix::CreateRoomRequest request;
    request.preset = QStringLiteral("private_chat");
    request.isDirect = true;
    request.name = s.chat_main_saved_messages();
    request.visibility = QStringLiteral("private");
    request.creationContent = QJsonObject{{QStringLiteral("m.federate"), false}};
    request.initialState = {matrix::StateEventInit{
        QStringLiteral("m.room.encryption"), QString(),
        QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}};
    return request;
}

const QString favouriteTag = QStringLiteral("m.favourite");
const QString guestAccessType = QStringLiteral("m.room.guest_access");
const QString joinRulesType = QStringLiteral("m.room.join_rules");
const QString avatarType = QStringLiteral("m.room.avatar");
const QJsonObject guestAccessForbidden{{QStringLiteral("guest_access"), QStringLiteral("forbidden")}};
const QJsonObject joinRulePrivate{{QStringLiteral("join_rule"), QStringLiteral("private")}};
const QString avatarFileName = QStringLiteral("saved_messages.png");
const QString avatarMimeType = QStringLiteral("image/png");

QJsonObject avatarContent(const QString &uri)
{
    return QJsonObject{{QStringLiteral("url"), uri}};
}

} // namespace

namespace {

bool hasPicture(const matrix::Room &room)
{
    const matrix::MatrixEvent *avatar = room.stateEvent(avatarType);
    return avatar && avatar->content.value(QStringLiteral("url")).isString();
}

QByteArray readAvatar()
{
    QFile asset(SavedMessagesManager::avatarResource);
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("the saved-messages picture is missing");
    return asset.readAll();
}

void printPictureFailure(std::exception_ptr error)
{
    qCWarning(lcSavedMessages).noquote() << "The saved-messages picture was not set:" << Logger::describe(error);
}

} // namespace

matrix::Room *SavedMessagesManager::findSavedMessagesRoom() const
{
    const QString own = m_client.userId();
    for (matrix::Room *room : m_client.rooms()) {
        if (MatrixRoomExtension::isSavedMessages(*room, own, m_client.directChatPartner(room->id())))
            return room;
    }
    return nullptr;
}

QCoro::Task<> SavedMessagesManager::checkSavedMessagesRoom()
{
    if (m_client.userId().isEmpty())
        co_return;
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    const auto ended = [&alive, &client] { return !*alive || !client; };
    if (!m_client.areRoomsLoaded()) {
        const auto loaded = co_await qCoro(&m_client, &matrix::MatrixClient::roomsLoaded, roomsLoadedLimit);
        if (ended())
            co_return;
        if (!loaded && !m_client.areRoomsLoaded())
            co_return;
    }
    // The rooms of a new sign-in are loaded (none) before the server has
    // said anything: the direct chats and tags that make a room the saved
    // messages come with the first sync (or were stored from an earlier
    // one). Looking before that would make a second room, and the direct
    // chats written for it would drop the first one.
    if (!m_client.hasSynced()) {
        auto firstSync = m_client.expectRoomInSync(QString());
        const bool synced = co_await firstSync->wait(roomsLoadedLimit);
        if (ended())
            co_return;
        if (!synced && !m_client.hasSynced())
            co_return;
    }

    QString roomId;
    matrix::Room *found = findSavedMessagesRoom();
    if (found || m_tried) {
        m_tried = true;
        if (!found)
            co_return;
        if (hasPicture(*found))
            co_return;
        roomId = found->id();
    } else {
        m_tried = true;
        roomId = co_await createRoom();
        if (ended() || roomId.isEmpty())
            co_return;
    }
    co_await setDefaultPicture(roomId);
}

QCoro::Task<QString> SavedMessagesManager::createRoom()
{
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    const auto ended = [&alive, &client] { return !*alive || !client; };
    const QString roomId = co_await m_client.createRoom(savedMessagesRoomRequest());
    if (ended())
        co_return QString();

    auto waiter = m_client.expectRoomInSync(roomId);
    const QString joined = co_await m_client.joinRoom(roomId);
    Q_UNUSED(joined);
    if (ended())
        co_return QString();
    const bool appeared = co_await waiter->wait(roomInSyncLimit);
    Q_UNUSED(appeared);
    if (ended())
        co_return QString();

    // Marked as the saved messages even when the sync is slow to show it:
    // an unmarked room would not be found at the next sign-in, which would
    // make another.
    const QString own = m_client.userId();
    co_await m_client.setRoomTag(roomId, favouriteTag);
    if (ended())
        co_return QString();
    const QString guest = co_await m_client.setRoomState(roomId, guestAccessType, QString(), guestAccessForbidden);
    Q_UNUSED(guest);
    if (ended())
        co_return QString();
    const QString rules = co_await m_client.setRoomState(roomId, joinRulesType, QString(), joinRulePrivate);
    Q_UNUSED(rules);
    if (ended())
        co_return QString();
    co_await m_client.addDirectChat(own, roomId);
    if (ended())
        co_return QString();
    co_return roomId;
}

QCoro::Task<> SavedMessagesManager::setDefaultPicture(QString roomId)
{
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    try {
        const QByteArray bytes = readAvatar();
        const QString uri = co_await m_client.uploadContent(bytes, avatarFileName, avatarMimeType);
        if (!*alive || !client)
            co_return;
        const QString eventId = co_await m_client.setRoomState(roomId, avatarType, QString(), avatarContent(uri));
        Q_UNUSED(eventId);
    } catch (...) {
        // The room works without its picture; the next check tries again.
        printPictureFailure(std::current_exception());
    }
}

} // namespace quelt
