/*
 * Runs a group creation as one coroutine over a shared State: create the room, join it, wait for
 * it to appear in sync, list it for an NFT gate, set the photo, then open it. The room id and its
 * model stay in State until those steps are through, so a retry with an equal model resumes at the
 * join. Each network step can outlast the client, which is why the QPointer is tested again after
 * it. Failures end in a single handler that maps them and passes them to reportError.
 */
#include "GroupCreation.h"

#include "MatrixClient.h"
#include "MatrixException.h"
#include "SynapseEverNftRoomsRepository.h"

#include <QLoggingCategory>

namespace quelt::room {

Q_LOGGING_CATEGORY(lcGroupCreation, "quelt.groups.create")

namespace {

const QLatin1String unsupportedBlockchain("CHAT.QUELT_UNSUPPORTED_BLOCKCHAIN");

bool joinedLocally(const matrix::MatrixClient &client, const QString &roomId)
{
    const auto *room = client.room(roomId);
    return room && room->membership() == QLatin1String("join");
}

} // namespace

std::exception_ptr mapGroupCreationError(std::exception_ptr error, const CreateGroupModel &model)
{
    // Rethrowing is the only way to inspect the type behind an exception_ptr. For the
    // unsupported-blockchain code, a model with an NFT address gives NftRoomBlockchainException;
    // otherwise a wallet token gives TokenRoomBlockchainException with its chain's wire name. With
    // neither gate the original error is returned.
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixException &e) {
        if (e.errcode() != unsupportedBlockchain)
            return error;
        if (model.nftAddress)
            return std::make_exception_ptr(NftRoomBlockchainException());
        if (model.walletToken)
            return std::make_exception_ptr(TokenRoomBlockchainException(wireName(model.walletToken->chain)));
        return error;
    } catch (...) {
        return error;
    }
}

CreatingGroupSettingsModel::CreatingGroupSettingsModel(GroupCreationServices services)
    : m_state(std::make_shared<State>())
{
    m_state->services = std::move(services);
}

// Only sets a flag that run reads just before openGroup; requests already under way continue and
// failures are still reported.
void CreatingGroupSettingsModel::dispose() { m_state->disposed = true; }

bool CreatingGroupSettingsModel::isDisposed() const { return m_state->disposed; }

bool CreatingGroupSettingsModel::isEver() const
{
    return m_state->services.isEver && m_state->services.isEver();
}

QMap<QString, NftRoomCollection> CreatingGroupSettingsModel::userNftCollections() const
{
    if (!m_state->services.userNftCollections)
        return {};
    return m_state->services.userNftCollections();
}

std::optional<QString> CreatingGroupSettingsModel::pendingRoomId() const { return m_state->pendingRoomId; }

QCoro::Task<> CreatingGroupSettingsModel::createGroup(CreateGroupModel model)
{
    // The steps run on a shared state so that dropping the step's model
    // while a creation runs leaves nothing dangling.
    return run(m_state, std::move(model));
}

QCoro::Task<> CreatingGroupSettingsModel::run(std::shared_ptr<State> state, CreateGroupModel model)
{
    std::exception_ptr failure;
    try {
        QPointer<matrix::MatrixClient> client = state->services.client;
        if (!client)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out"));

        // A room made for this very group before a later step failed is
        // finished instead of making another.
        if (!state->pendingRoomId || state->pendingModel != model) {
            // The old record is cleared before the request, so a failing createRoom leaves nothing
            // pending. For example, if the join fails, pressing Create again with an equal model
            // skips this block, while a changed privacy setting enters it and makes a new room.
            state->pendingRoomId.reset();
            state->pendingModel.reset();
            state->photoSet = false;
            matrix::CreateRoomRequest request = createGroupRequest(model);
            const QString created = co_await client->createRoom(std::move(request));
            state->pendingRoomId = created;
            state->pendingModel = model;
            qCInfo(lcGroupCreation) << "group created";
        }
        const QString roomId = *state->pendingRoomId;
        // The client may have been deleted while createRoom was suspended, so it must be tested
        // before the next use.
        if (!client)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out"));

        // Waiting starts before the join so a sync that arrives meanwhile
        // is not missed; a room the client already lists as joined needs
        // none (joining it again brings no sync).
        const auto waiter = client->expectRoomInSync(roomId);
        co_await client->joinRoom(roomId);
        if (!client)
            throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out"));
        if (!joinedLocally(*client, roomId)) {
            const bool arrived = co_await waiter->wait(state->services.syncWaitLimit);
            if (!client)
                throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out"));
            // The local membership is read once more after the limit, so a room that is joined by
            // then counts as success even though the waiter reported nothing.
            if (!arrived && !joinedLocally(*client, roomId))
                throw GroupSyncTimeoutException();
        }

        const bool ever = state->services.isEver && state->services.isEver();
        if (ever && model.nftAddress && state->services.nftRooms && state->services.userNftCollections) {
            const auto collections = state->services.userNftCollections();
            const auto found = collections.constFind(*model.nftAddress);
            // A collection that is no longer in the user's map is skipped without an error, and
            // the creation goes on. The entry is copied because its joinHint is changed before
            // listing.
            if (found != collections.cend()) {
                NftRoomCollection collection = *found;
                collection.joinHint = QString();
                state->services.nftRooms->addNftRoom(collection, roomId);
            }
        }

        if (model.photo && !state->photoSet && client->room(roomId)) {
            const QString url = co_await client->uploadContent(model.photo->bytes, model.photo->name,
                                                               model.photo->mimeType);
            if (!client)
                throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled, QStringLiteral("signed out"));
            QJsonObject avatar{{QStringLiteral("url"), url}};
            co_await client->setRoomState(roomId, QStringLiteral("m.room.avatar"), QString(), std::move(avatar));
            state->photoSet = true;
        }

        // The record is cleared before opening, and also when the step is disposed: the room is
        // complete, so another Create with the same group makes a new one.
        state->pendingRoomId.reset();
        state->pendingModel.reset();
        state->photoSet = false;
        if (!state->disposed && state->services.openGroup)
            state->services.openGroup(roomId);
    } catch (...) {
        failure = mapGroupCreationError(std::current_exception(), model);
    }
    // Reporting happens after the catch block has ended, using the stored pointer, and a missing
    // reportError leaves just the log line.
    if (failure) {
        qCWarning(lcGroupCreation) << "creating the group failed";
        if (state->services.reportError)
            state->services.reportError(failure);
    }
}

} // namespace quelt::room
