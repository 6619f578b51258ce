import QtQuick
import Quelt.Features.Call

// The "group_call_screen" route: the page of the group call the user is
// in. Without a group call manager it stays empty.
Item {
    id: page
    objectName: "callGroupScreen"

    property var routeArguments: ({})

    GroupCalls { id: calls }

    Loader {
        anchors.fill: parent
        active: calls.manager !== null
        sourceComponent: CallScreenGroup { manager: calls.manager }
    }
}
