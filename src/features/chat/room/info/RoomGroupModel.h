#pragma once

#include "BaseFile.h"
#include "RoomAccessExceptions.h"
#include "MatrixClient.h"
#include "LinkSettings.h"
#include "RoomGroupRights.h"
#include "RoomGroupValues.h"
#include "TokenRoomData.h"
#include "UserInfoModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class ISynapseEverNftRoomsRepository;
}

namespace quelt::matrix {
class MatrixClient;
struct SyncUpdate;
} // namespace quelt::matrix

namespace quelt::room {

// One presence request of a member row, which later loads wait for.
class PresenceRequest : public QObject {
    Q_OBJECT
public:
    bool done = false;
    UserStatus status = UserStatus::offline;

signals:
    void finished();
};

// The group info screen's model: reads one group from the signed-in client
// and carries out the screen's edits and its leave. Every service but the
// client is optional.
class RoomGroupModel {
public:
    struct Services {
        QPointer<matrix::MatrixClient> client;
        QString roomId;
        LinkSettings links;
        // Whether the recommendations hold a one-way entry for the room.
        std::function<bool(const QString &roomId)> isOneWayRecommendation;
        // The wallet's current network is Venom; false without a wallet.
        std::function<bool()> isVenom;
        // The screen's error handler: logs and shows the failure.
        std::function<void(std::exception_ptr)> onError;
        // The NFT-gated rooms the client knows; may be null.
        std::shared_ptr<ISynapseEverNftRoomsRepository> nftRooms;
    };

    explicit RoomGroupModel(Services services);

    const QString &roomId() const { return m_services.roomId; }
    matrix::MatrixClient *client() const { return m_services.client.data(); }
    // The room as the client holds it now; null once it is gone.
    const matrix::Room *room() const;

    // Read afresh at each call.
    RoomGroupRights rights() const;
    bool isVenom() const { return m_services.isVenom && m_services.isVenom(); }
    bool isEncrypted() const;
    qint64 joinedCount() const;
    std::optional<TokenRoomData> tokenRoomData() const;
    bool isTokenRoom() const;
    bool isNftRoom() const;
    // The collections that gate the room as the NFT-rooms repository lists
    // them; empty without the repository or when it does not list the room.
    QList<NftRoomCollection> getRoomNft() const;

    // The room picture's 800 by 800 thumbnail on the homeserver; nullopt
    // without a picture or for a picture that is not homeserver media.
    std::optional<QString> avatarUrl() const;
    // The group as the screen shows it, from the client's state. Empty
    // values for a room the client no longer holds.
    RoomInfoModel roomInfo() const;

    // One member row. `status` is the membership status or the presence.
    UserInfoModel memberRow(const matrix::RoomMember &member, UserStatus status) const;
    // The status of a member row: the membership for all but joined members,
    // the presence (the client's cache first) for joined ones; offline when
    // the presence request fails.
    QCoro::Task<UserStatus> memberStatus(matrix::RoomMember member);

    // Sends the changed fields: picture (removed or uploaded), then name, then
    // topic; empty and unchanged fields are not sent. Stops at the first
    // failure, hands it to the error handler and returns false.
    QCoro::Task<bool> updateRoomAvatarAndNameAndTopic(std::optional<Photo> photo, bool deletePicture, QString name,
                                                      QString topic);

    enum class LeaveOutcome {
        left,       // the server confirmed; the room came back as left
        dropped,    // the server refused (M_FORBIDDEN): dropped locally
        unreachable, // no answer: the room stays, the screen goes home
        failed,     // another server error: shown, the screen stays
    };
    // Leaves the group and waits for the room to come back as left.
    QCoro::Task<LeaveOutcome> leaveRoom();

    // Whether a processed sync concerns this room (quiet reload).
    bool concerns(const matrix::SyncUpdate &update) const;

private:
    void report(std::exception_ptr error) const;

    Services m_services;
    // Presence requests in flight by user id: a load that starts while an
    // earlier one still waits for a member's presence shares that request.
    std::shared_ptr<QHash<QString, std::shared_ptr<PresenceRequest>>> m_presenceRequests =
        std::make_shared<QHash<QString, std::shared_ptr<PresenceRequest>>>();
};

} // namespace quelt::room
