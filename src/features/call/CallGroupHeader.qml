import QtQuick
import Quelt.Features.Call

// The band of the group call the user is in, in whatever chat is open;
// nothing (no space) without a live call.
Item {
    id: root
    objectName: "callGroupHeader"

    property GroupCallManager manager: own.manager
    readonly property bool shown: manager !== null && manager.groupCallExists

    implicitHeight: shown ? band.implicitHeight : 0
    height: implicitHeight
    visible: shown

    GroupCalls { id: own }
    CallGroupRoomHeader {
        id: band
        width: root.width
        manager: root.manager
        roomId: root.shown ? root.manager.roomId : ""
        inCall: true
    }
}
