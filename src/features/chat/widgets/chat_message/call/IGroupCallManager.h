#pragma once

#include <QString>
#include <QStringList>

namespace quelt {

// The group calls of the signed-in account as the call messages need them.
// The list finds one in the signed-in scope; without one the start bubble
// offers no button.
class IGroupCallManager {
public:
    virtual ~IGroupCallManager() = default;
    // False while no Matrix client is set (no call service): then no call
    // counts as active or joined.
    virtual bool hasCallService() const = 0;
    // The ids of the room's active group calls.
    virtual QStringList activeGroupCallIds(const QString &roomId) const = 0;
    // Among the room's call memberships there is one of this user on this
    // device.
    virtual bool hasOwnMembership(const QString &roomId) const = 0;
    // Whether the user lets the chats offer group calls at all: without it
    // no start bubble offers to join.
    virtual bool groupCallsEnabled() const = 0;
    // Starts or joins the room's call with that id and shows it, unless a
    // call session is running already. Returns at once.
    virtual void joinGroupCall(const QString &groupCallId, const QString &roomId) = 0;
    // Leaves the session of that room and call; nothing when there is none.
    virtual void leaveGroupCall(const QString &groupCallId, const QString &roomId) = 0;
};

} // namespace quelt
