import QtQuick
import Quelt.Navigation.Routes
import Quelt.Features.RoomInfo

// A group's information page as the signed-in scope opens it.
RoomGroupScreen {
    id: root
    implicitWidth: 420
    implicitHeight: 760
    onGoHomeRequested: AppNavigation.of(root).goHome()
    onPopChatsRequested: AppNavigation.of(root).maybePopChats()
}
