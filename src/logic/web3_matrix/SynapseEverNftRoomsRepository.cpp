#include "SynapseEverNftRoomsRepository.h"

#include "LogEverErrorHandler.h"
#include "MatrixRoomExtension.h"
#include "Room.h"

#include <algorithm>

namespace quelt {

SynapseEverNftRoomsRepository::SynapseEverNftRoomsRepository(RoomSource rooms,
                                                             std::shared_ptr<INftRoomRepository> collections,
                                                             std::shared_ptr<IEverErrorHandler> errorHandler)
    : m_rooms(std::move(rooms)),
      m_collections(std::move(collections)),
      m_errorHandler(errorHandler ? std::move(errorHandler) : std::make_shared<LogEverErrorHandler>())
{
    auto first = fetchNftRooms();
    Q_UNUSED(first);
}

QCoro::Task<> SynapseEverNftRoomsRepository::fetchNftRooms()
{
    QList<std::pair<QString, NftRoomData>> gated;
    try {
        if (m_rooms) {
            for (const matrix::Room *room : m_rooms()) {
                if (!room)
                    continue;
                if (auto gate = MatrixRoomExtension::nftRoomData(*room))
                    gated.append({room->id(), *gate});
            }
        }
    } catch (...) {
        m_errorHandler->handleError(QStringLiteral("SynapseEverNftRoomsRepository.fetchNftRooms"),
                                    std::current_exception());
        return []() -> QCoro::Task<> { co_return; }();
    }
    return fetch(std::move(gated), m_collections, m_errorHandler, m_state);
}

QCoro::Task<> SynapseEverNftRoomsRepository::fetch(QList<std::pair<QString, NftRoomData>> gated,
                                                   std::shared_ptr<INftRoomRepository> collections,
                                                   std::shared_ptr<IEverErrorHandler> errorHandler,
                                                   std::weak_ptr<State> state)
{
    QList<NftRoom> found;
    try {
        for (const auto &[roomId, gate] : gated) {
            if (!collections)
                break;
            NftRoomCollection entry = co_await collections->nftCollection(gate.collection, gate.joinHint);
            found.append(NftRoom{roomId, {std::move(entry)}});
        }
    } catch (...) {
        errorHandler->handleError(QStringLiteral("SynapseEverNftRoomsRepository.fetchNftRooms"),
                                  std::current_exception());
        co_return;
    }
    auto alive = state.lock();
    if (!alive)
        co_return;
    // Rooms listed meanwhile (created by the user while the fetch ran) stay.
    for (const NftRoom &listed : alive->rooms) {
        const bool refetched = std::any_of(found.cbegin(), found.cend(),
                                           [&](const NftRoom &room) { return room.roomId == listed.roomId; });
        if (!refetched)
            found.append(listed);
    }
    alive->rooms = std::move(found);
}

std::optional<NftRoom> SynapseEverNftRoomsRepository::getNftRoom(const QString &roomId) const
{
    for (const NftRoom &room : m_state->rooms) {
        if (room.roomId == roomId)
            return room;
    }
    return std::nullopt;
}

void SynapseEverNftRoomsRepository::addNftRoom(NftRoomCollection collection, const QString &roomId)
{
    if (getNftRoom(roomId))
        return;
    m_state->rooms.append(NftRoom{roomId, {std::move(collection)}});
}

} // namespace quelt
