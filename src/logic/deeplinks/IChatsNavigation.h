#pragma once

#include "IChatListRows.h"

#include <QCoroTask>
#include <QString>

namespace quelt {

// The chat navigation that links lead to. Failures are handled inside (by
// the navigation's own error handler); the tasks do not fail.
class IChatsNavigation {
public:
    virtual ~IChatsNavigation() = default;
    // Opens the conversation of a room of the chat list.
    virtual QCoro::Task<> navigateToLocalChat(ChatListRow row) = 0;
    // Joins a room by id or alias (or opens its recommendation) and opens it.
    virtual QCoro::Task<> navigateToRemoteGroup(QString roomIdOrAlias, bool replace) = 0;
    // Starts (or opens) a direct chat with a user.
    virtual QCoro::Task<> navigateToRemoteUser(QString userId, bool replace) = 0;
};

} // namespace quelt
