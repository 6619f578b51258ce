import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Features.Call

// One participant's tile in the grid: video, or the avatar while the camera
// is off, or a spinner until the participant's media arrive; the name and
// microphone at the bottom, the pin at the top right, the active speaker
// outlined in green.
Item {
    id: root
    objectName: "callGroupTile"

    property GroupCallManager manager: null
    // The participant map (id, userId, local, hasStream, audioMuted,
    // videoMuted, name, avatarUrl, activeSpeaker).
    property var participant: ({})
    readonly property string participantId: participant.id || ""
    readonly property bool hasStream: participant.hasStream === true
    readonly property bool videoMuted: participant.videoMuted === true

    Rectangle {
        objectName: "callGroupTileOutline"
        anchors { fill: parent; margins: -2 }
        radius: 18
        color: "transparent"
        border.width: 2
        border.color: root.participant.activeSpeaker === true && root.hasStream ? CallColors.accept : "transparent"
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 16
        clip: true
        color: CallColors.tile

        // Loading: no media yet.
        Item {
            objectName: "callGroupTileLoading"
            anchors.fill: parent
            visible: !root.hasStream
            Ui.CircularProgress { anchors.centerIn: parent; size: 56; color: CallColors.text }
        }
        CallGroupVideoRenderer {
            objectName: "callGroupTileVideo"
            anchors.fill: parent
            visible: root.hasStream && !root.videoMuted
            manager: root.manager
            participantId: root.participantId
            local: root.participant.local === true
            cover: true
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.height * 0.3
            visible: root.hasStream && !root.videoMuted
            gradient: Gradient {
                GradientStop { position: 0; color: CallColors.clear }
                GradientStop { position: 1; color: CallColors.shade }
            }
        }
        Item {
            objectName: "callGroupTileMuted"
            anchors.fill: parent
            visible: root.hasStream && root.videoMuted
            CallUserBackground {
                anchors.fill: parent
                name: root.participant.name || ""
                avatarUrl: root.participant.avatarUrl || ""
            }
            Ui.ChatItemAvatar {
                anchors.centerIn: parent
                size: 56
                isAuthorized: true
                padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
                name: root.participant.name || ""
                url: root.participant.avatarUrl || ""
            }
        }
        Row {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: root.hasStream ? 12 : 16 }
            spacing: 8
            Text {
                objectName: "callGroupTileName"
                width: parent.width - (mic.visible ? 36 : 0)
                anchors.bottom: parent.bottom
                textFormat: Text.PlainText
                text: root.participant.local === true ? Texts.you : (root.participant.name || "")
                font: Theme.texts.titleMedium.font
                color: CallColors.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item {
                id: mic
                visible: root.hasStream
                width: 28; height: 28
                CallVideoMic { muted: root.participant.audioMuted === true; size: 28; inset: 0 }
            }
        }
        Rectangle {
            objectName: "callGroupTilePin"
            visible: root.hasStream
            anchors { top: parent.top; right: parent.right; margins: 12 }
            width: 28; height: 28; radius: 14
            color: CallColors.badge
            QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 59743; size: 16; color: CallColors.text }
            MouseArea {
                anchors.fill: parent
                onClicked: if (root.manager) root.manager.setUserOnPrimary(root.participantId)
            }
        }
    }
}
