import QtQuick
import Quelt.Features.Call

// What stands under a group chat's app bar: the one-to-one strip while that
// call lives; otherwise, with group calls switched on, the room's own band
// while the room has a running group call, else the band of the group call
// the user is in elsewhere. Nothing (no space) otherwise.
Item {
    id: root
    objectName: "groupChatCallSlot"

    property string roomId

    UserCalls { id: calls }
    GroupCalls { id: groups }
    readonly property bool userCall: calls.manager !== null && calls.manager.callExists
    readonly property bool groupCalls: groups.manager !== null && groups.manager.groupCallsEnabled
    readonly property bool roomBandShown: !userCall && groupCalls && roomBand.shown
    readonly property bool ownBandShown: !userCall && groupCalls && !roomBand.shown && ownBand.shown

    implicitHeight: userCall ? strip.implicitHeight : roomBandShown ? roomBand.implicitHeight
                                                      : ownBandShown ? ownBand.implicitHeight : 0
    height: implicitHeight

    CallUserHeader {
        id: strip
        width: root.width
        manager: calls.manager
    }
    CallGroupRoomHeader {
        id: roomBand
        width: root.width
        visible: root.roomBandShown
        manager: groups.manager
        roomId: root.groupCalls ? root.roomId : ""
    }
    CallGroupHeader {
        id: ownBand
        width: root.width
        visible: root.ownBandShown
        manager: groups.manager
    }
}
