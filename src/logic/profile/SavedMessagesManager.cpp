#include "SavedMessagesManager.h"

#include "Logger.h"
#include "MatrixClient.h"
#include "MatrixRoomExtension.h"
#include "NextSignal.h"
#include "S.h"

#include <QCoroSignal>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcSavedMessages, "quelt.profile.saved_messages", QtWarningMsg)

// Built outside the coroutines: string literals inside a coroutine body trip
// this compiler. The room's whole state goes into its creation, the picture
// too when it could be uploaded: the server then writes it in one request,
// and nothing has to wait for the new room to show in a sync.
matrix::CreateRoomRequest savedMessagesRoomRequest(const QString &pictureUri)
{
    S s;
    matrix::CreateRoomRequest request;
    request.preset = QStringLiteral("private_chat");
    request.isDirect = true;
    request.name = s.chat_main_saved_messages();
    request.visibility = QStringLiteral("private");
    request.creationContent = QJsonObject{{QStringLiteral("m.federate"), false}};
    request.initialState = {
        matrix::StateEventInit{QStringLiteral("m.room.encryption"), QString(),
                               QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}},
        matrix::StateEventInit{QStringLiteral("m.room.guest_access"), QString(),
                               QJsonObject{{QStringLiteral("guest_access"), QStringLiteral("forbidden")}}},
        matrix::StateEventInit{QStringLiteral("m.room.join_rules"), QString(),
                               QJsonObject{{QStringLiteral("join_rule"), QStringLiteral("private")}}},
    };
    if (!pictureUri.isEmpty())
        request.initialState.append(matrix::StateEventInit{QStringLiteral("m.room.avatar"), QString(),
                                                           QJsonObject{{QStringLiteral("url"), pictureUri}}});
    return request;
}

const QString favouriteTag = QStringLiteral("m.favourite");
const QString avatarType = QStringLiteral("m.room.avatar");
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
        const auto loaded = co_await nextSignal(&m_client, &matrix::MatrixClient::roomsLoaded, roomsLoadedLimit);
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

    matrix::Room *found = findSavedMessagesRoom();
    if (found || m_tried) {
        m_tried = true;
        if (!found || hasPicture(*found))
            co_return;
        const QString roomId = found->id();
        co_await setDefaultPicture(roomId);
        co_return;
    }
    m_tried = true;
    co_await createRoom();
}

QCoro::Task<QString> SavedMessagesManager::uploadPicture()
{
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    try {
        const QByteArray bytes = readAvatar();
        QString uri = co_await m_client.uploadContent(bytes, avatarFileName, avatarMimeType);
        if (!*alive || !client)
            co_return QString();
        co_return uri;
    } catch (...) {
        // The room works without its picture; the next check gives it one.
        printPictureFailure(std::current_exception());
    }
    co_return QString();
}

QCoro::Task<QString> SavedMessagesManager::createRoom()
{
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    const auto ended = [&alive, &client] { return !*alive || !client; };
    const QString pictureUri = co_await uploadPicture();
    if (ended())
        co_return QString();
    const QString roomId = co_await m_client.createRoom(savedMessagesRoomRequest(pictureUri));
    if (ended())
        co_return QString();

    // The creator is a member from the creation on, so there is nothing to
    // join, and neither write below needs the room to have shown in a sync.
    // Both are sent at once; a room that is not marked both ways would not
    // be found at the next sign-in, which would make another, so a failure
    // of either still ends the check with it.
    const QString own = m_client.userId();
    auto tagging = m_client.setRoomTag(roomId, favouriteTag);
    auto listing = m_client.addDirectChat(own, roomId);
    std::exception_ptr failure;
    try {
        co_await tagging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (ended())
        co_return QString();
    try {
        co_await listing;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (ended())
        co_return QString();
    co_return roomId;
}

QCoro::Task<> SavedMessagesManager::setDefaultPicture(QString roomId)
{
    const auto alive = m_alive;
    const QPointer<matrix::MatrixClient> client(&m_client);
    const QString uri = co_await uploadPicture();
    if (uri.isEmpty() || !*alive || !client)
        co_return;
    try {
        const QString eventId = co_await m_client.setRoomState(roomId, avatarType, QString(), avatarContent(uri));
        Q_UNUSED(eventId);
    } catch (...) {
        printPictureFailure(std::current_exception());
    }
}

} // namespace quelt
