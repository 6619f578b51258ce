#pragma once

#include "RoomAccessExceptions.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quelt::matrix {
class Room;
}

namespace quelt {

// Collection metadata whose "name" or "preview"."source" has the wrong type.
class NftCollectionFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// NFT collections of gated rooms: their display data looked up by contract
// address and cached for the life of the process.
class INftRoomRepository {
public:
    virtual ~INftRoomRepository() = default;

    // Always an entry: address and join hint only when the contract cannot be
    // read. Throws NftCollectionFormatException for malformed metadata.
    virtual QCoro::Task<NftRoomCollection> nftCollection(QString address,
                                                         std::optional<QString> joinHint = std::nullopt) = 0;
    // The collection of an NFT-gated room; nullopt for a room without NFT
    // gating. The room is read before the call returns.
    virtual QCoro::Task<std::optional<NftRoomCollection>> roomNftCollection(const matrix::Room &room) = 0;
    // What the cache knows of an address, with the given join hint; nullopt
    // when the address was never read successfully. Never asks the wallet.
    virtual std::optional<NftRoomCollection> cachedNftCollection(const QString &address,
                                                                 std::optional<QString> joinHint) const = 0;
};

} // namespace quelt
