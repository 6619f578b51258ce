import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Call

// The pinned participant over the whole page: the picture fitted whole, or
// the avatar and name while the camera is off.
Item {
    id: root
    objectName: "callGroupPinned"

    property GroupCallManager manager: null
    property var participant: ({})

    Rectangle {
        anchors.fill: parent
        color: CallColors.tile
        visible: root.participant.videoMuted !== true
        CallGroupVideoRenderer {
            objectName: "callGroupPinnedVideo"
            anchors.fill: parent
            manager: root.manager
            participantId: root.participant.id || ""
            local: root.participant.local === true
            cover: false
        }
    }
    Item {
        objectName: "callGroupPinnedMuted"
        anchors.fill: parent
        visible: root.participant.videoMuted === true
        CallUserBackground {
            anchors.fill: parent
            name: root.participant.name || ""
            avatarUrl: root.participant.avatarUrl || ""
        }
        Column {
            anchors.centerIn: parent
            spacing: 16
            CallUserAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.participant.name || ""
                avatarUrl: root.participant.avatarUrl || ""
                muted: root.participant.audioMuted === true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: root.participant.name || ""
                font: Theme.texts.headlineLarge.font
                color: Theme.colors.slot1
            }
        }
    }
}
