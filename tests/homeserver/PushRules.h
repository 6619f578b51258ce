#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "Room.h"

namespace quelt::tesths {

struct Account;
class ServerState;

// Push rules: the server defaults, an account's own set (kept as its
// "m.push_rules" account data once changed) and their outcome for one event;
// unread counts and the notifications list both come from this.
class PushRules
{
public:
    static QJsonObject defaultRuleset(const QString &userId);
    // {"global": {...}}: the account's rules, or the defaults when never changed.
    static QJsonObject rulesetOf(const Account &account);
    static PushDecision evaluate(const Room &room, const StoredEvent &event, const Account &account);
    // Decides, when an event arrives, what it means for each member: later
    // changes of the rules do not reach back to events already received.
    static void recordDecisions(const ServerState &state, const Room &room, StoredEvent &event);
    // Index of the last event the user has read in the room: up to the
    // user's latest read receipt, or (for the sync's unread counts) also up
    // to the user's own latest event.
    static qsizetype readUpTo(const Room &room, const QString &userId, bool ownEventsCountAsRead = true);
};

} // namespace quelt::tesths
