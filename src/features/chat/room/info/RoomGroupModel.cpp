/*
 * Reads one group from the client and carries out its edits and the leave. Plain readers look the
 * room up again at each call and fall back to empty values when it is gone. The coroutines copy
 * the client into a QPointer, because it can be destroyed while they wait. Failures of an edit go
 * to report; a failed presence request is only logged and shows the member as offline. Presence
 * requests are shared through a table, so overlapping loads ask once per member.
 */
#include "RoomGroupModel.h"

#include "SynapseEverNftRoomsRepository.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "MatrixRoomExtension.h"
#include "MatrixUriExt.h"
#include "RoomPowerRules.h"
#include "RoomUserValues.h"

#include <QCoroSignal>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoomGroup, "quelt.room.group")

namespace quelt::room {

namespace {

constexpr int kRoomPictureSide = 800;
constexpr int kMemberPictureSide = 128;
// A leave the server accepted shows up in the next sync; past this bound the
// screen goes home without it.
constexpr std::chrono::seconds kLeaveSyncBound{60};

const matrix::Room &emptyRoom()
{
    // Built once and kept for the whole run, so roomInfo can hold a reference to it when the
    // client has no such room.
    static const matrix::Room room{QString()};
    return room;
}

std::optional<QString> thumbnailOf(const matrix::MatrixClient &client, const QString &mxc, int side)
{
    if (mxc.isEmpty())
        return std::nullopt;
    const QUrl url = MatrixUriExt::getThumbnailUriV1(QUrl(mxc), client.cachedMediaEndpoints(), side, side);
    if (url.isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// The content of a state event with one text field (built outside the
// coroutines: braced lists there trip the compiler).
QJsonObject contentWith(const char *key, const QString &value)
{
    QJsonObject content;
    content.insert(QLatin1String(key), value);
    return content;
}

} // namespace

RoomGroupModel::RoomGroupModel(Services services) : m_services(std::move(services)) {}

const matrix::Room *RoomGroupModel::room() const
{
    // The pointer belongs to the client. Do not keep it across a co_await; look the room up again.
    return m_services.client ? m_services.client->room(m_services.roomId) : nullptr;
}

void RoomGroupModel::report(std::exception_ptr error) const
{
    if (m_services.onError)
        m_services.onError(error);
    else
        qCWarning(lcRoomGroup) << "A group info request failed";
}

RoomGroupRights RoomGroupModel::rights() const
{
    const auto *current = room();
    // The default rights allow no edits or invites and mark the group read-only.
    if (!current)
        return {};
    RoomGroupRightsInput input;
    input.ownUserId = m_services.client->userId();
    input.encryptionReady = m_services.client->hasEncryption();
    // A missing function counts as no one-way recommendation.
    input.oneWayRecommendation =
        m_services.isOneWayRecommendation && m_services.isOneWayRecommendation(m_services.roomId);
    return readRoomGroupRights(*current, input);
}

bool RoomGroupModel::isEncrypted() const
{
    const auto *current = room();
    return current && current->isEncrypted();
}

qint64 RoomGroupModel::joinedCount() const
{
    const auto *current = room();
    return current ? current->joinedMemberCount() : 0;
}

std::optional<TokenRoomData> RoomGroupModel::tokenRoomData() const
{
    const auto *current = room();
    return current ? MatrixRoomExtension::tokenRoomData(*current) : std::nullopt;
}

bool RoomGroupModel::isTokenRoom() const
{
    const auto *current = room();
    return current && MatrixRoomExtension::isTokenRoom(*current);
}

QList<NftRoomCollection> RoomGroupModel::getRoomNft() const
{
    if (!m_services.nftRooms)
        return {};
    const auto listed = m_services.nftRooms->getNftRoom(m_services.roomId);
    return listed ? listed->collections : QList<NftRoomCollection>();
}

bool RoomGroupModel::isNftRoom() const
{
    const auto *current = room();
    return current && MatrixRoomExtension::isNftRoom(*current);
}

std::optional<QString> RoomGroupModel::avatarUrl() const
{
    const auto *current = room();
    if (!current)
        return std::nullopt;
    return thumbnailOf(*m_services.client, current->avatarUrl(), kRoomPictureSide);
}

RoomInfoModel RoomGroupModel::roomInfo() const
{
    const matrix::Room &current = room() ? *room() : emptyRoom();
    RoomInfoModel info;
    info.roomId = m_services.roomId;
    info.participants = groupParticipants(current);
    info.roomName = groupNameOf(current.name());
    info.roomChar = groupCharOf(current.name());
    info.joinRules = joinRulesOf(current.joinRule());
    info.roomAvatarUrl = avatarUrl();
    // Only a room the client holds is asked for a link. Without one, inviteLink stays unset.
    if (room()) {
        const QString link = MatrixRoomExtension::getRoomInviteLink(current, m_services.links);
        if (!link.isEmpty())
            info.inviteLink = link;
        else
            qCInfo(lcRoomGroup) << "No invite link for the group";
    }
    info.topic = current.topic();
    return info;
}

UserInfoModel RoomGroupModel::memberRow(const matrix::RoomMember &member, UserStatus status) const
{
    UserInfoModel row;
    // The id is settled first, because a member without a display name is shown by clearUserId of
    // this value.
    row.userId = member.userId.isEmpty() ? kUnknownMemberId : member.userId;
    row.displayName = member.displayName.isEmpty() ? clearUserId(row.userId) : member.displayName;
    if (m_services.client)
        row.avatarUrl = thumbnailOf(*m_services.client, member.avatarUrl, kMemberPictureSide);
    row.presence = status;
    const auto *current = room();
    // Exactly 100 counts: 99 and 101 both give false. The member's own id is tested, not
    // row.userId, so a row with the unknown id is not a superuser.
    row.isSuperuser = current && !member.userId.isEmpty() && memberLevel(*current, member.userId) == 100;
    row.isSelect = false;
    return row;
}

// Tries the cheapest source first: the membership, then the cached presence, then a request
// already in flight, and only then a new one. The member is taken by value because the coroutine
// still needs it after a wait.
QCoro::Task<UserStatus> RoomGroupModel::memberStatus(matrix::RoomMember member)
{
    if (auto status = statusOfMembership(member.membership))
        co_return *status;
    QPointer<matrix::MatrixClient> client = m_services.client;
    if (!client || member.userId.isEmpty())
        co_return UserStatus::offline;
    if (const auto cached = client->cachedPresence(member.userId))
        co_return rowStatusOfPresence(cached->presence);
    // A request already asked by an earlier load is shared, not repeated.
    const auto requests = m_presenceRequests;
    if (const auto pending = requests->value(member.userId)) {
        // `done` is checked first, since a request that has finished will not emit its signal
        // again and the wait would not end.
        if (!pending->done)
            co_await qCoro(pending.get(), &PresenceRequest::finished);
        co_return pending->status;
    }
    // deleteLater leaves the destruction to the event loop, so the object does not vanish under a
    // coroutine resumed by its signal.
    auto request = std::shared_ptr<PresenceRequest>(new PresenceRequest, [](PresenceRequest *r) { r->deleteLater(); });
    // Inserted before the first co_await, so a load that starts meanwhile finds it. `requests` is
    // a copy of the shared pointer and keeps the table alive even if the model is destroyed during
    // the wait.
    requests->insert(member.userId, request);
    try {
        const matrix::PresenceInfo presence = co_await client->getPresence(member.userId);
        request->status = rowStatusOfPresence(presence.presence);
    } catch (...) {
        qCInfo(lcRoomGroup) << "Presence request failed; the member shows as offline";
        request->status = UserStatus::offline;
    }
    // Order matters: the status is final and the entry is gone before the signal resumes the
    // waiters. A failed request is not kept either, so a later load can ask again.
    request->done = true;
    requests->remove(member.userId);
    emit request->finished();
    co_return request->status;
}

QCoro::Task<bool> RoomGroupModel::updateRoomAvatarAndNameAndTopic(std::optional<Photo> photo, bool deletePicture,
                                                                  QString name, QString topic)
{
    QPointer<matrix::MatrixClient> client = m_services.client;
    const QString roomId = m_services.roomId;
    const auto *current = room();
    if (!client || !current)
        co_return false;
    // Planned before the first co_await, while `current` is still valid. Only the plan is used
    // after that.
    const GroupEditPlan plan = planGroupEdit(*current, photo.has_value(), deletePicture, name, topic);
    const QString avatarType = QStringLiteral("m.room.avatar");
    const QString noKey;
    try {
        if (plan.picture == GroupEditPlan::Picture::remove) {
            const QJsonObject none;
            // A state event cannot be unset, so the picture is removed by sending empty content in
            // its place.
            co_await client->setRoomState(roomId, avatarType, noKey, none);
        } else if (plan.picture == GroupEditPlan::Picture::upload) {
            // The upload comes first because the avatar event has to carry the address it returns.
            // Reading `photo` relies on the plan choosing upload only when told there is a photo.
            const QString mxc = co_await client->uploadContent(photo->bytes, photo->name, photo->mimeType);
            // The client may have gone during the upload; the edit then ends with false and no
            // report.
            if (!client)
                co_return false;
            const QJsonObject content = contentWith("url", mxc);
            co_await client->setRoomState(roomId, avatarType, noKey, content);
        }
        if (plan.name) {
            if (!client)
                co_return false;
            const QString type = QStringLiteral("m.room.name");
            const QJsonObject content = contentWith("name", *plan.name);
            co_await client->setRoomState(roomId, type, noKey, content);
        }
        if (plan.topic) {
            if (!client)
                co_return false;
            const QString type = QStringLiteral("m.room.topic");
            const QJsonObject content = contentWith("topic", *plan.topic);
            co_await client->setRoomState(roomId, type, noKey, content);
        }
    } catch (...) {
        // Fields already sent stay changed: if the picture succeeds and the name fails, the new
        // picture remains and the topic is not sent.
        report(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<RoomGroupModel::LeaveOutcome> RoomGroupModel::leaveRoom()
{
    QPointer<matrix::MatrixClient> client = m_services.client;
    const QString roomId = m_services.roomId;
    if (!client)
        co_return LeaveOutcome::unreachable;
    // Created before the request, so a sync that arrives ahead of the server's reply is not
    // missed.
    auto waiter = client->expectRoomInSync(roomId);
    std::exception_ptr failure;
    bool forbidden = false;
    bool unreachable = false;
    try {
        co_await client->leaveRoom(roomId);
    } catch (const matrix::MatrixException &error) {
        // The error is kept and handled after the block, because co_await is not allowed inside a
        // catch handler.
        failure = std::current_exception();
        forbidden = error.errcode() == QLatin1String("M_FORBIDDEN");
        unreachable = error.kind() != matrix::MatrixException::Kind::Server;
    } catch (...) {
        failure = std::current_exception();
        unreachable = true;
    }
    if (!failure) {
        const std::chrono::milliseconds bound = kLeaveSyncBound;
        // The wait's result is not used: once the server has accepted, the outcome is `left` even
        // if 60 seconds pass without the sync.
        co_await waiter->wait(bound);
        co_return LeaveOutcome::left;
    }
    // Checked before `forbidden`, so a refusal counts only when the error is of kind Server.
    if (unreachable) {
        report(failure);
        co_return LeaveOutcome::unreachable;
    }
    if (!forbidden) {
        report(failure);
        co_return LeaveOutcome::failed;
    }
    try {
        if (client)
            co_await client->applyLocalLeave(roomId);
    } catch (...) {
        // A failed local leave is reported, but the outcome is still `dropped`. The refusal itself
        // is not reported.
        report(std::current_exception());
    }
    co_return LeaveOutcome::dropped;
}

bool RoomGroupModel::concerns(const matrix::SyncUpdate &update) const
{
    // The first test guards the dereference of update.sync.
    return update.isRoomUpdate() && syncNamesRoom(*update.sync, m_services.roomId);
}

} // namespace quelt::room
