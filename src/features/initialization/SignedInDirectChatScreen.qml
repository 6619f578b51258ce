import QtQuick
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Conversation
import Quelt.Features.Call

// A direct conversation as the signed-in scope opens it: the live call
// under its bar, calls to place, and the other member's page.
DirectChatScreen {
    id: directChat
    belowBar: Component { CallHeader {} }
    callsAvailable: directCalls.manager !== null
    onProfileRequested: userId => AppNavigation.of(directChat).pushNamed("room_user_screen", { userId: userId })
    onCallRequested: (anchor, roomId, userId, name, avatarUrl) => {
        const asked = CallPopups.showStart(anchor, name, avatarUrl, true)
        if (!asked)
            return
        asked.then(kind => {
            if ((kind === "video" || kind === "voice") && directCalls.manager)
                directCalls.manager.placeCall(roomId, userId, kind === "video")
        })
    }
    UserCalls { id: directCalls }
}
