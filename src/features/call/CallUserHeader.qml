import QtQuick
import Quelt.Ui as Ui
import Quelt.Features.Call

// The green strip of a live one-to-one call above a chat: the peer, the
// call's state and time (a tap returns to the call screen), the microphone,
// accept while it rings, and end. No live call: no strip, no space.
Item {
    id: root
    objectName: "callUserHeader"

    // Set by CallHeader; otherwise the strip finds the manager itself.
    property UserCallManager manager: own.manager
    readonly property bool shown: manager !== null && manager.callExists

    implicitWidth: shown ? 0 : 0
    implicitHeight: shown ? 40 : 0
    height: implicitHeight
    visible: shown

    UserCalls { id: own }

    Rectangle {
        anchors.fill: parent
        color: CallColors.accept
        visible: root.shown
        Row {
            anchors { fill: parent; leftMargin: 12; rightMargin: 12; topMargin: 8; bottomMargin: 8 }
            spacing: 0
            Ui.ChatItemAvatar {
                anchors.verticalCenter: parent.verticalCenter
                url: root.manager ? root.manager.activeCallUserAvatarUrl : ""
                name: root.manager ? root.manager.activeCallUserTitle : ""
                size: 24
                padding: ({ left: 0, top: 0, right: 8, bottom: 0 })
                isAuthorized: true
            }
            CallUserHeaderStatusTitle {
                id: title
                width: parent.width - 92 - (accept.visible ? 32 : 0)
                height: parent.height
                peerName: root.manager ? root.manager.activeCallUserTitle : ""
                status: root.manager ? root.manager.activeCallProcessStatus : UserCallManager.CallProcessStatus.finished
                video: root.manager !== null && root.manager.isVideoCall
                startTime: root.manager ? root.manager.connectionTime : null
                MouseArea {
                    objectName: "callUserHeaderOpen"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.manager) root.manager.showUserCallScreen()
                }
            }
            Item { width: 8; height: 1 }
            CallUserHeaderButton {
                objectName: "callUserHeaderMic"
                anchors.verticalCenter: parent.verticalCenter
                icon: root.manager && root.manager.microphoneMuted ? 59721 : 59720
                onTapped: if (root.manager) root.manager.toggleMicrophone()
            }
            Item { width: 12; height: 1; visible: accept.visible }
            CallUserHeaderButton {
                id: accept
                objectName: "callUserHeaderAccept"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.manager !== null && root.manager.canAnswer
                icon: 59783
                onTapped: if (root.manager) root.manager.answer()
            }
            Item { width: 12; height: 1 }
            CallUserHeaderButton {
                objectName: "callUserHeaderEnd"
                anchors.verticalCenter: parent.verticalCenter
                icon: 59784
                disabled: !root.manager || !root.manager.callExists
                onTapped: if (root.manager) root.manager.hangUp()
            }
        }
    }
}
