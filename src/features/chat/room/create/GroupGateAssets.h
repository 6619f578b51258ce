#pragma once

// What the wallet offers a new group's gate: the tokens the user holds and
// the NFT collections the user owns. The start-up registers the wallet's
// own source in the signed-in scope; without it nothing is offered.

#include "CreateGroupModel.h"
#include "RoomAccessExceptions.h"

#include <QList>
#include <QMap>
#include <QObject>

namespace quelt::room {

class IGroupGateAssets : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IGroupGateAssets() override = default;

    // Every offered token, sorted by name.
    virtual QList<GateToken> tokens() const = 0;
    // The user's collections by contract address; empty before they loaded.
    virtual QMap<QString, NftRoomCollection> nftCollections() const = 0;

signals:
    // The tokens or the collections changed.
    void changed();
};

} // namespace quelt::room
