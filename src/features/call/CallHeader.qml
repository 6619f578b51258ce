import QtQuick
import Quelt.Features.Call

// What a chat shows of a live call at its top: the one-to-one strip while
// that call lives, else the band of the group call the user is in, else
// nothing (no space).
Item {
    id: root
    objectName: "callHeader"
    UserCalls { id: calls }
    GroupCalls { id: groups }
    readonly property bool userCall: calls.manager !== null && calls.manager.callExists
    implicitHeight: userCall ? strip.implicitHeight : group.implicitHeight
    height: implicitHeight
    CallUserHeader {
        id: strip
        width: root.width
        manager: calls.manager
    }
    CallGroupHeader {
        id: group
        width: root.width
        visible: !root.userCall && shown
        manager: groups.manager
    }
}
