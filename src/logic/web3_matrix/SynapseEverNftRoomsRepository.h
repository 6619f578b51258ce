#pragma once

#include "IEverErrorHandler.h"
#include "INftRoomRepository.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::matrix {
class Room;
}

namespace quelt {

// An NFT-gated room and the collections that gate it.
struct NftRoom {
    QString roomId;
    QList<NftRoomCollection> collections;
};

// The NFT-gated rooms the client knows: filled once from the active
// account's rooms, then grown by the rooms the user creates with NFT gating.
class ISynapseEverNftRoomsRepository {
public:
    virtual ~ISynapseEverNftRoomsRepository() = default;
    // Rebuilds the list from the active account's rooms; a failure keeps the
    // previous list.
    virtual QCoro::Task<> fetchNftRooms() = 0;
    // The first room of the list with that id.
    virtual std::optional<NftRoom> getNftRoom(const QString &roomId) const = 0;
    // Records a room just created with NFT gating by the given collection of
    // the user's wallet; nothing when the room is listed already.
    virtual void addNftRoom(NftRoomCollection collection, const QString &roomId) = 0;
};

// ISynapseEverNftRoomsRepository over the active client's rooms. The
// constructor starts the first fetch without waiting for it. Lives on the UI
// thread.
class SynapseEverNftRoomsRepository final : public ISynapseEverNftRoomsRepository {
public:
    // The active account's rooms in the client's order; empty without a
    // client. Rooms are read before the first wait of a fetch.
    using RoomSource = std::function<QList<const matrix::Room *>()>;

    SynapseEverNftRoomsRepository(RoomSource rooms, std::shared_ptr<INftRoomRepository> collections,
                                  std::shared_ptr<IEverErrorHandler> errorHandler);

    QCoro::Task<> fetchNftRooms() override;
    std::optional<NftRoom> getNftRoom(const QString &roomId) const override;
    void addNftRoom(NftRoomCollection collection, const QString &roomId) override;

    QList<NftRoom> nftRooms() const { return m_state->rooms; }

private:
    struct State {
        QList<NftRoom> rooms;
    };
    static QCoro::Task<> fetch(QList<std::pair<QString, NftRoomData>> gated,
                               std::shared_ptr<INftRoomRepository> collections,
                               std::shared_ptr<IEverErrorHandler> errorHandler, std::weak_ptr<State> state);

    RoomSource m_rooms;
    std::shared_ptr<INftRoomRepository> m_collections;
    std::shared_ptr<IEverErrorHandler> m_errorHandler;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quelt
