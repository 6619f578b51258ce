#pragma once

#include "ClientRoomTypes.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::chat {

// A user's presence as the client knows it (what the syncs brought, what was
// fetched, our own as we last set it), else fetched once: views of one room
// that ask for the same user while a fetch is on its way share its answer
// instead of sending their own. Throws when the fetch fails or the client goes.
QCoro::Task<matrix::PresenceInfo> askPresence(QPointer<matrix::MatrixClient> client, QString userId);

// Presence as the online count reads it: what the syncs already brought,
// and a fetch for members that no sync has mentioned yet.
class IPresenceSource {
public:
    virtual ~IPresenceSource() = default;
    virtual std::optional<matrix::PresenceInfo> cached(const QString &userId) const = 0;
    // Throws when the server refuses or cannot be reached.
    virtual QCoro::Task<matrix::PresenceInfo> fetch(QString userId) = 0;
};

// How many of `members` are "online". Synced presence is taken as it is;
// only members without one are fetched, one at a time. A fetch that fails
// counts that member as not online, so the count always finishes. Returns
// nothing once `alive` turns false (the screen went away).
QCoro::Task<std::optional<int>> countOnlineMembers(std::shared_ptr<IPresenceSource> source, QStringList members,
                                                   std::shared_ptr<bool> alive);

} // namespace quelt::chat
