/*
 * Offers people to add to a room, invites them and makes the room's invite link. The bloc answers
 * an event with one repository call and emits the result as a state; the repository takes its data
 * from the Matrix client. Lists and searches are answered without waiting, while inviting suspends
 * until the client is done. Either side may lose its object during a wait, so both keep guarded
 * pointers and test them afterwards.
 */
#include "AddGroupMembersBloc.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "MatrixRoomExtension.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAddMembers, "quelt.room.addmembers")

namespace quelt::room {

namespace {

// An exception pointer can only be read by throwing it again. Something that isn't a
// std::exception has no message and gets the fixed text.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

ClientAddMembersRepository::ClientAddMembersRepository(matrix::MatrixClient &client, QString roomId,
                                                       LinkSettings links,
                                                       std::function<QSet<QString>()> recommendationRoomIds)
    : m_client(&client)
    , m_roomId(std::move(roomId))
    , m_links(std::move(links))
    , m_recommendationRoomIds(std::move(recommendationRoomIds))
{
}

QList<MemberCandidate> ClientAddMembersRepository::getContacts()
{
    if (!m_client)
        return {};
    ContactsSource source;
    const auto rooms = m_client->rooms();
    for (const auto *room : rooms)
        source.rooms << room;
    QPointer<matrix::MatrixClient> client = m_client;
    // The function captures a guarded pointer of its own rather than this object, and gives an
    // empty partner once the client is gone.
    source.directPartner = [client](const QString &roomId) {
        return client ? client->directChatPartner(roomId) : QString();
    };
    if (m_recommendationRoomIds)
        source.recommendationRoomIds = m_recommendationRoomIds();
    source.ownUserId = m_client->userId();
    QSet<QString> inRoom;
    // getRoomUsers() also asks for the full member list in the background, so listing contacts and
    // searching both start that fetch. People it adds are taken into account from a later call on.
    for (const auto &member : getRoomUsers())
        inRoom.insert(member.userId);
    return directContacts(source, inRoom);
}

QList<MemberCandidate> ClientAddMembersRepository::search(const QString &text)
{
    // Recomputed at every search, so chats added meanwhile are offered.
    return matchingCandidates(getContacts(), text);
}

QList<MemberCandidate> ClientAddMembersRepository::getRoomUsers()
{
    const auto *room = (m_client && !m_roomId.isEmpty()) ? m_client->room(m_roomId) : nullptr;
    // Those the syncs named; every member once the list is fetched (asked
    // for here, read again at the next search).
    if (room)
        m_client->fetchMembersInBackground(m_roomId);
    return room ? roomParticipants(*room, m_client->userId()) : QList<MemberCandidate>();
}

// Invites go out one after another, and the first failure ends the loop. If the second of three
// fails, the first stays invited and the third is never asked.
QCoro::Task<> ClientAddMembersRepository::inviteToGroup(QList<MemberCandidate> users)
{
    QPointer<matrix::MatrixClient> client = m_client;
    const QString roomId = m_roomId;
    for (const auto &user : users) {
        // Tested before each invite, since the client can vanish during the previous wait.
        // Throwing, rather than returning, keeps the bloc from announcing the invitations as done.
        if (!client)
            throw std::runtime_error("the account was signed out");
        co_await client->inviteUser(roomId, user.userId);
    }
}

QCoro::Task<QString> ClientAddMembersRepository::getRoomInviteLink()
{
    const auto *room = (m_client && !m_roomId.isEmpty()) ? m_client->room(m_roomId) : nullptr;
    if (!room)
        throw std::runtime_error("the room is not known to this account");
    QString link = MatrixRoomExtension::getRoomInviteLink(*room, m_links);
    // Turns the encoded colon back into a plain one, so "a%3Ab" becomes "a:b" in the link shown.
    link.replace(QStringLiteral("%3A"), QStringLiteral(":"));
    co_return link;
}

QString ClientAddMembersRepository::cachedPresence(const QString &userId) const
{
    if (!m_client)
        return {};
    const auto presence = m_client->cachedPresence(userId);
    return presence ? presence->presence : QString();
}

// Returns how many users were asked about, not how many answered. With five ids, two of them
// cached and one request failing, the result is 3. A failure is logged and the loop goes on; a
// vanished client ends it with the count so far.
QCoro::Task<int> ClientAddMembersRepository::fetchMissingPresence(QStringList userIds)
{
    QPointer<matrix::MatrixClient> client = m_client;
    int asked = 0;
    for (const auto &userId : userIds) {
        if (!client)
            break;
        if (client->cachedPresence(userId))
            continue;
        ++asked;
        try {
            co_await client->getPresence(userId);
        } catch (const std::exception &error) {
            qCInfo(lcAddMembers) << "No presence for a candidate:" << error.what();
        }
    }
    co_return asked;
}

// The repository is kept by reference and not owned, so it must outlive the bloc.
AddGroupMembersBloc::AddGroupMembersBloc(IAddMembersRepository &repository, QObject *parent)
    : Bloc(AddMembersInitial{}, parent)
    , m_repository(repository)
{
}

QCoro::Task<> AddGroupMembersBloc::onEvent(AddGroupMembersEvent event)
{
    if (std::holds_alternative<AddMembersGetUserList>(event)) {
        emitState(AddMembersLoading{});
        emitState(AddMembersLoaded{m_repository.getContacts()});
    } else if (const auto *search = std::get_if<AddMembersSearch>(&event)) {
        emitState(AddMembersLoading{});
        emitState(AddMembersLoaded{m_repository.search(search->text)});
    } else if (std::holds_alternative<AddMembersGetRoomMembers>(event)) {
        // Room members come without a loading state before them, unlike the other events.
        emitState(AddMembersRoomMembers{m_repository.getRoomUsers()});
    } else if (const auto *invite = std::get_if<AddMembersInviteToGroup>(&event)) {
        emitState(AddMembersLoading{});
        // Taken before the wait, because the bloc may be destroyed during it. The users stay valid
        // meanwhile, as the event was passed by value and lives in the coroutine.
        QPointer<AddGroupMembersBloc> alive(this);
        co_await m_repository.inviteToGroup(invite->users);
        if (alive)
            emitState(AddMembersInvited{});
    } else if (std::holds_alternative<AddMembersGetRoomInviteLink>(event)) {
        emitState(AddMembersLoading{});
        QPointer<AddGroupMembersBloc> alive(this);
        const QString link = co_await m_repository.getRoomInviteLink();
        if (alive)
            emitState(AddMembersRoomInviteLink{link});
    }
}

// The same text goes to the log and into the error state.
std::optional<AddGroupMembersState> AddGroupMembersBloc::errorStateFor(const std::exception_ptr &error)
{
    const QString text = failureText(error);
    qCWarning(lcAddMembers) << "Adding members failed:" << text;
    return AddMembersError{text};
}

bool AddGroupMembersBloc::isKnownFailure(const std::exception_ptr &) const
{
    // Invitation and link failures are the user's to see, not reports.
    return true;
}

} // namespace quelt::room
