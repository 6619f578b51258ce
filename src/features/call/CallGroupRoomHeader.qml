import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Call

// The green band of a room's running group call under a chat's app bar:
// who is in it, how long it has run, and Join or Leave. Without a call (or
// without a call service) it takes no space.
Item {
    id: root
    objectName: "callGroupRoomHeader"

    property GroupCallManager manager: own.manager
    property string roomId
    // Set when shown for the call the user is in, wherever that is.
    property bool inCall: false
    // Redrawn whenever the manager notifies: the room's call state is read
    // again then.
    property int revision: 0
    property bool busy: false
    property var startTime: null
    property bool startAsked: false

    readonly property var call: { revision; return manager && roomId.length > 0 ? manager.roomCall(roomId) : ({}) }
    readonly property string callId: call.callId !== undefined ? call.callId : ""
    readonly property var userIds: call.userIds !== undefined ? call.userIds : []
    readonly property bool shown: callId.length > 0
    readonly property bool joined: { revision; return manager !== null && manager.inCall(roomId, callId) }
    readonly property bool canJoin: { revision; return manager !== null && manager.canJoin(roomId) }

    implicitHeight: shown ? 40 : 0
    height: implicitHeight
    visible: shown

    GroupCalls { id: own }
    Connections {
        target: root.manager
        function onChanged() { root.revision++ }
        function onStartFound(roomId, callId, start) {
            if (roomId === root.roomId && callId === root.callId)
                root.startTime = start
        }
    }
    // Later, once the listener above follows the same manager.
    onCallIdChanged: Qt.callLater(lookUp)
    Component.onCompleted: Qt.callLater(lookUp)
    function lookUp() {
        if (!manager || callId.length === 0 || startAsked)
            return
        startAsked = true
        manager.lookUpStart(roomId, callId)
    }

    function join() {
        if (busy || joined || !canJoin || !manager)
            return
        busy = true
        manager.joinGroupCall(callId, roomId)
        busy = false
    }
    function leave() {
        if (busy || !joined || !manager)
            return
        busy = true
        manager.leaveGroupCall(callId, roomId)
        busy = false
    }

    Rectangle {
        anchors.fill: parent
        color: CallColors.accept
        Row {
            anchors { fill: parent; leftMargin: 12; rightMargin: 12; topMargin: 7; bottomMargin: 7 }
            CallGroupHeaderParticipants {
                id: avatars
                anchors.verticalCenter: parent.verticalCenter
                manager: root.manager
                roomId: root.roomId
                userIds: root.userIds
            }
            CallGroupStatus {
                objectName: "callGroupRoomHeaderStatus"
                width: parent.width - avatars.width - pill.width
                height: parent.height
                participants: root.userIds.length
                startTime: root.startTime
                color: CallColors.text
                font: Theme.texts.bodySmall.font
                prefix: root.inCall && root.manager ? root.manager.roomName + " " + Texts.call_group_title + " · " : ""
                MouseArea {
                    objectName: "callGroupRoomHeaderOpen"
                    anchors.fill: parent
                    enabled: root.joined
                    onClicked: if (root.manager) root.manager.showGroupCallScreen()
                }
            }
            Rectangle {
                id: pill
                objectName: "callGroupRoomHeaderButton"
                anchors.verticalCenter: parent.verticalCenter
                width: label.implicitWidth + 24
                height: label.implicitHeight + 8
                radius: 48
                color: root.joined || root.canJoin ? CallColors.pill : CallColors.pillDimmed
                Text {
                    id: label
                    objectName: "callGroupRoomHeaderButtonLabel"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: root.joined ? Texts.leave : Texts.join
                    font: Theme.texts.bodySmall.font
                    color: CallColors.accept
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.joined ? root.leave() : root.join()
                }
            }
        }
    }
}
