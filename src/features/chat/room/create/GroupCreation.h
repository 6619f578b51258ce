#pragma once

// Turning the wizard's group model into a room: create it with its gates,
// wait until it has come through sync, join it, list an NFT-gated room,
// set the photo and open the conversation.

#include "CreateGroupModel.h"
#include "RoomAccessExceptions.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace quelt {
class ISynapseEverNftRoomsRepository;
namespace matrix {
class MatrixClient;
}
} // namespace quelt

namespace quelt::room {

// The server's refusal of a gated room for the chain of its gate, as the
// user is told about it; any other failure passes unchanged.
std::exception_ptr mapGroupCreationError(std::exception_ptr error, const CreateGroupModel &model);

// The new group did not come through sync in time.
class GroupSyncTimeoutException : public std::runtime_error {
public:
    GroupSyncTimeoutException() : std::runtime_error("the new group did not come through sync in time") {}
};

struct GroupCreationServices {
    QPointer<matrix::MatrixClient> client;
    // The server offers the blockchain extension and the wallet has started.
    std::function<bool()> isEver;
    // The user's NFT collections by contract address.
    std::function<QMap<QString, NftRoomCollection>()> userNftCollections;
    std::shared_ptr<ISynapseEverNftRoomsRepository> nftRooms; // may be null
    // Closes the open chat and the wizard and opens the group's conversation.
    std::function<void(const QString &roomId)> openGroup;
    // Shows a failure to the user (and logs it).
    std::function<void(std::exception_ptr)> reportError;
    // How long the new room may take to come through sync.
    std::chrono::milliseconds syncWaitLimit{30'000};
};

// The creation behind the settings step's Create button. A failure after the
// room exists keeps the room: pressing Create again with the same group
// finishes that room instead of creating another.
class CreatingGroupSettingsModel {
public:
    explicit CreatingGroupSettingsModel(GroupCreationServices services);

    // Completes once the group is open or a failure has been reported.
    QCoro::Task<> createGroup(CreateGroupModel model);
    // The step left the screen: a creation still running opens nothing.
    void dispose();
    bool isDisposed() const;
    bool isEver() const;
    QMap<QString, NftRoomCollection> userNftCollections() const;

    // The room a creation made that has not been opened yet.
    std::optional<QString> pendingRoomId() const;

private:
    struct State {
        GroupCreationServices services;
        bool disposed = false;
        // The room made for `pendingModel` whose later steps have not all
        // completed, and whether its photo is already set.
        std::optional<QString> pendingRoomId;
        std::optional<CreateGroupModel> pendingModel;
        bool photoSet = false;
    };
    static QCoro::Task<> run(std::shared_ptr<State> state, CreateGroupModel model);

    std::shared_ptr<State> m_state;
};

} // namespace quelt::room
