import QtQuick
import Quelt.Navigation.Routes
import Quelt.Features.RoomUser
import Quelt.Features.Call

// A member's page as the signed-in scope opens it (pushed over the home).
RoomUserScreen {
    id: root
    implicitWidth: 420
    implicitHeight: 760
    callKindChooser: (anchor, name, avatarUrl) => CallPopups.showStart(anchor, name, avatarUrl, false)
    onGoHomeRequested: AppNavigation.of(root).goHome()
    onPopChatsRequested: AppNavigation.of(root).maybePopChats()
    onPopRequested: AppNavigation.of(root).pop()
}
