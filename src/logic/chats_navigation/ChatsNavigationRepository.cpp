/*
 * Decides which conversation screen a tapped room, user or recommendation leads to, and makes the
 * room ready before the route is pushed. The entry points first look for a recommendation, which
 * takes over the whole navigation when found; otherwise the room is joined or created, its arrival
 * by sync is awaited for a limited time, and push hands the route to the navigator. m_busy lets
 * one such navigation run at a time. Since the object may be destroyed during a wait, the
 * coroutines that use it afterwards keep a copy of m_alive and test it first.
 */
#include "ChatsNavigationRepository.h"

#include "ILinkNavigator.h"
#include "INftRoomRepository.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "MatrixRoomExtension.h"
#include "NetworkErrorHandler.h"
#include "NoWalletException.h"
#include "RecommendationsProvider.h"
#include "RoomAccessExceptions.h"
#include "TimelineReadAhead.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcChatsNavigation, "quelt.chats.navigation")

namespace quelt {

namespace {

const QString kNoNft = QStringLiteral("CHAT.QUELT.NO_NFT");
const QString kNoToken = QStringLiteral("CHAT.QUELT_NO_TOKEN");

// Read markers with no marker set: lets the server know the room was
// opened; its answer does not matter.
QCoro::Task<> sendEmptyReadMarkers(QPointer<matrix::MatrixClient> client, QString roomId)
{
    // The coroutine owns copies of the client pointer and the room id, because
    // postEmptyReadMarkers lets go of the task at once and nobody awaits it. For the same reason a
    // failure ends here in the log.
    try {
        const QJsonObject empty;
        if (client)
            co_await client->setReadMarkers(roomId, empty);
    } catch (...) {
        qCDebug(lcChatsNavigation) << "empty read markers refused";
    }
}

// The token refusal as the room-access failure: the token's details come
// from the whole error body; a body that does not describe a token leaves
// only the server's text.
JoinTokenRoomException tokenRoomException(const matrix::MatrixException &error)
{
    std::optional<TokenRoomData> data;
    try {
        data = TokenRoomData::fromJson(error.body());
    } catch (...) {
        data.reset();
    }
    return JoinTokenRoomException(error.error(), std::move(data));
}

// Turns an NFT refusal into an error that can also deliver the collection behind the address.
// Without a repository the error carries the address alone. With one, the look-up and the error
// share two heap values, the result and a finished flag, which stay alive as long as either side
// still needs them.
FederationJoinNftRoomException nftRoomException(const QString &address,
                                                const std::shared_ptr<INftRoomRepository> &repository)
{
    if (!repository)
        return FederationJoinNftRoomException(address);
    // The look-up starts now; the sheet shows its answer once it comes.
    auto pending = std::make_shared<std::optional<NftRoomCollection>>();
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes everything as parameters: parameters are copied into
    // the coroutine's frame, while captures would die with this temporary lambda at its first
    // suspension.
    auto started = [](std::shared_ptr<INftRoomRepository> repo, QString address,
                      std::shared_ptr<std::optional<NftRoomCollection>> into,
                      std::shared_ptr<bool> finished) -> QCoro::Task<> {
        try {
            *into = co_await repo->nftCollection(address);
        } catch (...) {
            // A failed look-up reads as no collection; the finished flag is set either way, so the
            // sheet does not wait for an answer that will not come.
            into->reset();
        }
        *finished = true;
    }(repository, address, pending, done);
    auto shared = std::make_shared<QCoro::Task<>>(std::move(started));
    return FederationJoinNftRoomException(
        address, [shared, pending, done]() -> QCoro::Task<std::optional<NftRoomCollection>> {
            // The outer lambda may be destroyed while its task is suspended, so its captures are
            // passed on as parameters of an inner coroutine that owns them.
            return [](std::shared_ptr<QCoro::Task<>> task, std::shared_ptr<std::optional<NftRoomCollection>> value,
                      std::shared_ptr<bool> finished) -> QCoro::Task<std::optional<NftRoomCollection>> {
                // Once the look-up has finished, the stored value is returned without awaiting the
                // task again.
                if (!*finished)
                    co_await *task;
                co_return *value;
            }(shared, pending, done);
        });
}

// The partner of a direct room: the account's "m.direct" entry, or for an
// invitation not yet listed there, the inviter of a direct invitation.
QString directPartnerOf(const matrix::MatrixClient &client, const matrix::Room &room)
{
    QString partner = client.directChatPartner(room.id());
    if (!partner.isEmpty() || room.membership() != QLatin1String("invite"))
        return partner;
    // The user's own member event is the invitation here, so its sender is the inviter. An event
    // the user sent themselves names no partner.
    const matrix::MatrixEvent *own = room.stateEvent(QStringLiteral("m.room.member"), client.userId());
    if (own && own->content.value(QLatin1String("is_direct")).toBool() && own->sender != client.userId())
        return own->sender;
    return {};
}

} // namespace

// Clears m_busy on every way out of a navigation, including early returns and exceptions. A
// coroutine can end after the repository is destroyed, so the owner pointer is followed only while
// the shared flag still says alive.
struct ChatsNavigationRepository::BusyGuard {
    std::shared_ptr<bool> alive;
    ChatsNavigationRepository *owner;
    ~BusyGuard()
    {
        if (*alive)
            owner->m_busy = false;
    }
};

ChatsNavigationRepository::ChatsNavigationRepository(Services services, QObject *parent)
    : QObject(parent), m_client(services.client), m_navigator(std::move(services.navigator)),
      m_errors(std::move(services.errors)), m_recommendations(std::move(services.recommendations)),
      m_nftRooms(std::move(services.nftRooms)), m_hasWallet(std::move(services.hasWallet)),
      m_readAhead(std::move(services.readAhead)), m_prepareConversation(std::move(services.prepareConversation))
{
}

// Coroutines still waiting hold a copy of this shared flag and see false when they resume, which
// tells them not to touch any member.
ChatsNavigationRepository::~ChatsNavigationRepository() { *m_alive = false; }

// Running navigations are not cancelled: a join already under way goes on, but push then opens
// nothing.
void ChatsNavigationRepository::dispose() { m_disposed = true; }

QString ChatsNavigationRepository::roomServer(const QString &roomIdOrAlias)
{
    // The first colon splits the name, so a port stays with the server: "!abc:host:8448" gives
    // "host:8448". For "abc:" the colon is at 3 and 3 + 1 equals the size 4, so an empty server
    // name throws like a missing colon does.
    const qsizetype colon = roomIdOrAlias.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon + 1 >= roomIdOrAlias.size())
        throw std::invalid_argument("a room id or alias names its server after a colon");
    return roomIdOrAlias.mid(colon + 1);
}

QVariantMap ChatsNavigationRepository::groupArguments(const QString &roomId, bool readonly)
{
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("readonly"), readonly}};
}

// The one readonly value fills two keys, so a read-only chat also has its attachments disabled.
QVariantMap ChatsNavigationRepository::directArguments(const QString &userId, const QString &roomId, bool readonly,
                                                       bool botChat)
{
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("roomId"), roomId},
            {QStringLiteral("attachmentsDisabled"), readonly},
            {QStringLiteral("readonly"), readonly},
            {QStringLiteral("botChat"), botChat}};
}

// The routes of this class all leave through here. With replace the navigator pushes above its
// first route, otherwise on top of the current one. An exception from the navigator is reported
// and does not reach the caller, and navigated is emitted only after the push has returned.
void ChatsNavigationRepository::push(const QString &route, const QVariantMap &arguments, bool replace)
{
    if (m_disposed || !m_navigator)
        return;
    // What the conversation's screen will read is started before the screen
    // is made, and is ready by the time the screen asks for it.
    const bool conversation = route == kGroupRoute || route == kDirectRoute || route == kSavedMessagesRoute;
    if (conversation && m_prepareConversation)
        m_prepareConversation();
    // Stays empty for routes that are not conversations, without a read-ahead, or when the
    // arguments have no room id; an empty id then skips both the start and the drop below.
    const QString readRoom =
        conversation && m_readAhead ? arguments.value(QStringLiteral("roomId")).toString() : QString();
    if (!readRoom.isEmpty())
        m_readAhead->start(readRoom);
    try {
        if (replace)
            m_navigator->pushNamedAboveFirst(route, arguments);
        else
            m_navigator->pushNamed(route, arguments);
        emit navigated(route, arguments);
    } catch (...) {
        // No screen will come to take the timeline, so it is given up now instead of being held
        // until another room's open replaces it.
        if (!readRoom.isEmpty())
            m_readAhead->drop(readRoom);
        handleError(std::current_exception());
    }
}

void ChatsNavigationRepository::navigateToGroup(const QString &roomId, bool replace, bool readonly)
{
    push(kGroupRoute, groupArguments(roomId, readonly), replace);
}

void ChatsNavigationRepository::navigateToDirectChat(bool aiAssistant, bool readonly, bool botChat, bool replace,
                                                     const QString &userId, const QString &roomId)
{
    if (m_disposed)
        return;
    // The assistant's route gets just the two ids and is pushed with replace on, whatever the
    // caller passed for replace.
    if (aiAssistant) {
        push(kAiAssistantRoute, {{QStringLiteral("userId"), userId}, {QStringLiteral("roomId"), roomId}}, true);
        return;
    }
    push(kDirectRoute, directArguments(userId, roomId, readonly, botChat), replace);
}

void ChatsNavigationRepository::navigateToSavedMessages(const QString &roomId)
{
    push(kSavedMessagesRoute, {{QStringLiteral("roomId"), roomId}}, true);
}

void ChatsNavigationRepository::postEmptyReadMarkers(const QString &roomId)
{
    auto task = sendEmptyReadMarkers(m_client, roomId);
    Q_UNUSED(task);
}

void ChatsNavigationRepository::handleError(std::exception_ptr error)
{
    if (m_errors)
        m_errors->handleError(error);
}

void ChatsNavigationRepository::handleJoinError(std::exception_ptr error)
{
    // An exception_ptr can be examined only by throwing it again. The two gate refusals are turned
    // into errors of their own, and whatever else comes is passed on unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        if (e.errcode() == kNoNft) {
            // The server's error text is used as the address of the collection to look up.
            handleError(std::make_exception_ptr(nftRoomException(e.error(), m_nftRooms ? m_nftRooms() : nullptr)));
            return;
        }
        if (e.errcode() == kNoToken) {
            handleError(std::make_exception_ptr(tokenRoomException(e)));
            return;
        }
        handleError(error);
    } catch (...) {
        handleError(error);
    }
}

// Reports the missing wallet itself, so callers simply stop on false. When no wallet check was
// supplied, the answer is also false.
bool ChatsNavigationRepository::walletTest()
{
    if (m_hasWallet && m_hasWallet())
        return true;
    handleError(std::make_exception_ptr(NoWalletException()));
    return false;
}

QCoro::Task<std::optional<Recommendation>> ChatsNavigationRepository::recommendationFor(QString id)
{
    // A local guarded pointer is used from here on, so after the wait neither the repository nor a
    // deleted provider is touched.
    QPointer<RecommendationsProvider> recommendations = m_recommendations;
    if (!recommendations)
        co_return std::nullopt;
    co_await recommendations->awaitInitRecommendations();
    if (!recommendations)
        co_return std::nullopt;
    co_return recommendations->getRecommendationById(id);
}

QCoro::Task<> ChatsNavigationRepository::waitForSync(QString roomId, std::chrono::milliseconds limit)
{
    if (!m_client)
        co_return;
    // A room that a sync already brought (while it was being made) is
    // opened at once: no later sync need mention it.
    if (const auto *room = m_client->room(roomId); room && room->membership() == QLatin1String("join"))
        co_return;
    // There is no suspension between the membership check above and this line, so on the client's
    // thread no sync can slip in between them unnoticed.
    auto waiter = m_client->expectRoomInSync(roomId);
    const bool arrived = co_await waiter->wait(limit);
    if (!arrived)
        qCInfo(lcChatsNavigation) << "the room did not show up in a sync in time; opening it anyway";
}

QCoro::Task<> ChatsNavigationRepository::navigateToLocalChat(ChatListRow row)
{
    co_await navigateToRoom(row.roomId);
}

QCoro::Task<> ChatsNavigationRepository::navigateToRoom(QString roomId)
{
    // A second tap while a navigation is running is ignored, not queued. The flag is tested and
    // set without a suspension in between, so two calls cannot both pass.
    if (m_busy)
        co_return;
    m_busy = true;
    const auto alive = m_alive;
    BusyGuard guard{alive, this};
    try {
        matrix::MatrixClient *client = m_client;
        const matrix::Room *room = client ? client->room(roomId) : nullptr;
        if (!room)
            throw std::invalid_argument("the room is not known to the client");
        const QString partner = directPartnerOf(*client, *room);
        // Saved messages are sorted out before the recommendation look-up and the join check, and
        // need neither.
        if (MatrixRoomExtension::isSavedMessages(*room, client->userId(), partner)) {
            if (!m_disposed) {
                postEmptyReadMarkers(roomId);
                navigateToSavedMessages(roomId);
            }
            co_return;
        }
        // A direct room is looked up by its partner's id, a group by its room id; this is how a
        // bot's chat is recognised as a recommended one.
        const QString key = partner.isEmpty() ? roomId : partner;
        auto recommendation = co_await recommendationFor(key);
        if (!*alive)
            co_return;
        if (recommendation) {
            co_await navigateToRecommendation(std::move(*recommendation));
            co_return;
        }
        // On false the failure has already been reported by checkJoinRoom, or the repository is
        // gone, so there is nothing left to show.
        const bool joined = co_await checkJoinRoom(roomId);
        if (!*alive || !joined)
            co_return;
        if (partner.isEmpty()) {
            if (!m_disposed)
                navigateToGroup(roomId, true, false);
            co_return;
        }
        // The tapped room is opened, not just any direct room with the
        // partner; it is marked as the direct chat unless it already is.
        if (!m_client)
            co_return;
        // Asking first spares a write of the account's direct chat list when the room is already
        // listed under this partner.
        if (!m_client->directChats().value(partner).contains(roomId))
            co_await m_client->addDirectChat(partner, roomId);
        if (!*alive || m_disposed)
            co_return;
        postEmptyReadMarkers(roomId);
        navigateToDirectChat(false, false, false, true, partner, roomId);
    } catch (...) {
        // handleError reads a member, so an exception that arrives after destruction is dropped.
        if (*alive)
            handleError(std::current_exception());
    }
}

// Gives true when the user is in the room, joining it first if needed. Failures are reported here
// through handleJoinError, so that a gated room shows its own refusal, and come back as false.
QCoro::Task<bool> ChatsNavigationRepository::checkJoinRoom(QString roomId)
{
    const auto alive = m_alive;
    try {
        QPointer<matrix::MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the client is gone");
        if (const auto *room = client->room(roomId); room && room->membership() == QLatin1String("join"))
            co_return true;
        // Armed before the join, so a sync that comes during the join counts.
        auto waiter = client->expectRoomInSync(roomId);
        co_await client->joinRoom(roomId);
        if (!*alive)
            co_return false;
        const bool arrived = co_await waiter->wait(kSyncWaitLimit);
        if (!arrived)
            qCInfo(lcChatsNavigation) << "the joined room did not show up in a sync in time:" << roomId;
        // The join itself was accepted, so a sync that did not come within the limit is only
        // logged and does not make this false.
        co_return *alive;
    } catch (...) {
        if (*alive)
            handleJoinError(std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> ChatsNavigationRepository::joinRemoteGroup(QString roomIdOrAlias, bool replace, bool readonly)
{
    const auto alive = m_alive;
    try {
        const QString server = roomServer(roomIdOrAlias);
        QPointer<matrix::MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the client is gone");
        const QString homeServer = client->homeserver().host();
        // The waiter is keyed by room id. An alias such as "#name:host" shows its room id only in
        // the join's answer, so it gets no waiter and its room is opened without waiting for the
        // sync.
        const bool alias = roomIdOrAlias.startsWith(QLatin1Char('#'));
        std::shared_ptr<matrix::RoomSyncWaiter> waiter;
        if (!alias)
            waiter = client->expectRoomInSync(roomIdOrAlias);
        qCDebug(lcChatsNavigation) << "joining a room; its server:" << server << "home server:" << homeServer;
        QString joinedId;
        // The plain join is for a room id on the user's own server. With home server "a", "!r:a"
        // is joined plainly, while "!r:b" and the alias "#r:a" are joined through the server they
        // name.
        if (server == homeServer && !alias) {
            joinedId = co_await client->joinRoom(roomIdOrAlias);
        } else {
            const QStringList via{server};
            joinedId = co_await client->joinRoom(roomIdOrAlias, via);
        }
        if (!*alive)
            co_return false;
        qCDebug(lcChatsNavigation) << "joined; waiting for the sync";
        if (waiter) {
            const bool arrived = co_await waiter->wait(kRemoteJoinSyncWait);
            if (!*alive)
                co_return false;
            if (!arrived)
                qCDebug(lcChatsNavigation) << "the joined room is not in a sync yet; opening it anyway";
        }
        if (m_disposed)
            co_return false;
        // Opens the id the join returned, as the argument may have been an alias.
        navigateToGroup(joinedId, replace, readonly);
        co_return true;
    } catch (...) {
        if (*alive)
            handleJoinError(std::current_exception());
    }
    co_return false;
}

QCoro::Task<> ChatsNavigationRepository::navigateToRemoteUser(QString userId, bool replace)
{
    if (m_busy)
        co_return;
    m_busy = true;
    const auto alive = m_alive;
    BusyGuard guard{alive, this};
    try {
        auto recommendation = co_await recommendationFor(userId);
        if (!*alive)
            co_return;
        if (recommendation) {
            co_await navigateToRecommendation(std::move(*recommendation));
            co_return;
        }
        QPointer<matrix::MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the client is gone");
        // Gives the room id of the direct chat, which the client may not know from a sync yet;
        // hence the wait before the screen opens.
        const QString roomId = co_await client->startDirectChat(userId);
        if (!*alive)
            co_return;
        co_await waitForSync(roomId, kSyncWaitLimit);
        if (!*alive || m_disposed)
            co_return;
        navigateToDirectChat(false, false, false, replace, userId, roomId);
    } catch (...) {
        if (*alive)
            handleError(std::current_exception());
    }
}

QCoro::Task<> ChatsNavigationRepository::navigateToRemoteGroup(QString roomIdOrAlias, bool replace)
{
    if (m_busy)
        co_return;
    m_busy = true;
    const auto alive = m_alive;
    BusyGuard guard{alive, this};
    auto recommendation = co_await recommendationFor(roomIdOrAlias);
    if (!*alive)
        co_return;
    if (recommendation) {
        co_await navigateToRecommendation(std::move(*recommendation));
        co_return;
    }
    // joinRemoteGroup reports its own failures, so its result is not needed here.
    co_await joinRemoteGroup(roomIdOrAlias, replace, false);
}

QCoro::Task<> ChatsNavigationRepository::navigateToRecommendation(Recommendation recommendation)
{
    const auto alive = m_alive;
    // Callers that set m_busy hold a guard too. This one clears the flag first, and they return
    // right after awaiting this coroutine, so the second clearing changes nothing.
    BusyGuard guard{alive, this};
    const RecommendationFields fields = fieldsOf(recommendation);
    if (std::holds_alternative<RecommendationSite>(recommendation))
        co_return; // sites open as links, never here
    const bool matrixRoom = std::holds_alternative<RecommendationMatrixRoom>(recommendation);
    // A plain Matrix room is the one kind here that opens without a wallet; the test comes before
    // any join or room creation.
    if (!matrixRoom && !walletTest())
        co_return;
    const bool readonly = !fields.twoWay;
    // A local room whose client record went away is opened as a remote one.
    const bool local = fields.roomId && m_client && m_client->room(*fields.roomId);
    // Without a known local room, fields.id names the target: a room id or alias to join for the
    // three room kinds, a bot's user id for the other two.
    if (!local) {
        if (matrixRoom || std::holds_alternative<RecommendationNftRoom>(recommendation)
            || std::holds_alternative<RecommendationTokenRoom>(recommendation)) {
            co_await joinRemoteGroup(fields.id, true, readonly);
        } else if (std::holds_alternative<RecommendationDApp>(recommendation)) {
            co_await openBotChat(false, readonly, fields.id, std::nullopt);
        } else if (std::holds_alternative<RecommendationAIAssistant>(recommendation)) {
            co_await openBotChat(true, readonly, fields.id, std::nullopt);
        }
        co_return;
    }
    const QString roomId = *fields.roomId;
    postEmptyReadMarkers(roomId);
    if (std::holds_alternative<RecommendationDApp>(recommendation)) {
        co_await openBotChat(false, readonly, fields.id, roomId);
    } else if (std::holds_alternative<RecommendationAIAssistant>(recommendation)) {
        co_await openBotChat(true, readonly, fields.id, roomId);
    } else if (matrixRoom) {
        co_await navigateToLocalGroup(readonly, roomId, false);
    } else {
        // NFT- and token-gated rooms: the join check, then the group screen.
        co_await navigateToLocalGroup(readonly, roomId, true);
    }
}

// Reuses the first listed room with the assistant that is joined or can be joined by invitation,
// in list order; rooms in another state are skipped. If none fits, a private room is created and
// listed as the direct chat. Failures are thrown to the caller, and openBotChat reports them.
QCoro::Task<QString> ChatsNavigationRepository::startAiAssistantChat(QString assistantId)
{
    QPointer<matrix::MatrixClient> client = m_client;
    if (!client)
        throw std::runtime_error("the client is gone");
    // A copy of the list, so the loop's reference to a room id stays valid while the join below is
    // awaited.
    const QStringList known = client->directChats().value(assistantId);
    for (const QString &roomId : known) {
        const matrix::Room *room = client->room(roomId);
        if (!room)
            continue;
        if (room->membership() == QLatin1String("join"))
            co_return roomId;
        if (room->membership() == QLatin1String("invite")) {
            co_await client->joinRoom(roomId);
            co_return roomId;
        }
    }
    matrix::CreateRoomRequest request;
    request.preset = QStringLiteral("trusted_private_chat");
    request.visibility = QStringLiteral("private");
    request.isDirect = true;
    request.invite = {assistantId};
    // The override replaces the whole "users" map of the preset (which would
    // make the invited assistant an admin like us): we keep 100, the
    // assistant may moderate.
    request.powerLevelContentOverride = QJsonObject{
        {QStringLiteral("users"), QJsonObject{{client->userId(), 100}, {assistantId, 50}}}};
    const QString roomId = co_await client->createRoom(request);
    // The client may have been destroyed while the room was being created, so it is tested again
    // before the next call.
    if (!client)
        throw std::runtime_error("the client is gone");
    co_await client->addDirectChat(assistantId, roomId);
    co_return roomId;
}

// A local room of a bot is joined first when the user is only invited; that
// room itself is then the direct chat with the bot (starting another would
// make a second room, as an invitation is not yet listed among the direct
// chats). Without a local room a new direct chat is started (an assistant's
// as startAiAssistantChat finds or makes it) and opened once it has come by
// sync.
QCoro::Task<bool> ChatsNavigationRepository::openBotChat(bool aiAssistant, bool readonly, QString botUserId,
                                                         std::optional<QString> localRoomId)
{
    const auto alive = m_alive;
    if (!walletTest())
        co_return false;
    try {
        QPointer<matrix::MatrixClient> client = m_client;
        if (!client)
            throw std::runtime_error("the client is gone");
        QString roomId;
        if (localRoomId) {
            roomId = *localRoomId;
            const matrix::Room *room = client->room(roomId);
            // checkJoinRoom waits for the sync as well, so this branch has no waitForSync of its
            // own, unlike the one without a local room.
            if (!room || room->membership() != QLatin1String("join")) {
                const bool joined = co_await checkJoinRoom(roomId);
                if (!*alive || !joined || !client)
                    co_return false;
            }
            co_await client->addDirectChat(botUserId, roomId);
        } else {
            if (aiAssistant)
                roomId = co_await startAiAssistantChat(botUserId);
            else
                roomId = co_await client->startDirectChat(botUserId);
            // waitForSync is a member and reads m_client, so the repository must still exist
            // before it is called.
            if (!*alive)
                co_return false;
            co_await waitForSync(roomId, kSyncWaitLimit);
        }
        if (!*alive)
            co_return false;
        // A bot's chat replaces the screen; an assistant's route takes no
        // read-only or bot mark.
        navigateToDirectChat(aiAssistant, readonly, true, true, botUserId, roomId);
        co_return true;
    } catch (...) {
        if (*alive)
            handleError(std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> ChatsNavigationRepository::navigateToLocalGroup(bool readonly, QString roomId, bool walletNeeded)
{
    const auto alive = m_alive;
    // Tested before the join, so a user without a wallet is not left as a member of a room that
    // was then not opened.
    if (walletNeeded && !walletTest())
        co_return false;
    const bool joined = co_await checkJoinRoom(roomId);
    if (!*alive || !joined || m_disposed)
        co_return false;
    navigateToGroup(roomId, true, readonly);
    co_return true;
}

} // namespace quelt
