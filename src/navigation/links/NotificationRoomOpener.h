#pragma once

#include <QString>

namespace quelt {

namespace nav {
class Navigator;
}

// The home layout's chats navigator found in the application's windows; it
// is alive exactly while the signed-in scope is shown, so null otherwise.
nav::Navigator *chatsNavigatorInWindows();

// Opens the room in that navigator; does nothing while no signed-in scope is
// shown.
void openRoomInChats(const QString &roomId);

// Makes a click on a desktop toast open its room through openRoomInChats.
void installNotificationRoomOpener();

} // namespace quelt
