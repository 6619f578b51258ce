import QtQuick
import Quelt.Ui as Ui
import Quelt.Features.Call

// The strip under a pinned participant: the others as small tiles along
// the bottom; a tap pins that one instead.
Item {
    id: root
    objectName: "callGroupStrip"

    property GroupCallManager manager: null
    property var participants: []
    property string pinnedId
    readonly property var others: participants.filter(p => p.id !== pinnedId)

    height: 138
    ListView {
        id: list
        objectName: "callGroupStripList"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: Math.min(parent.width, contentWidth + 24)
        orientation: ListView.Horizontal
        leftMargin: 12; rightMargin: 12; topMargin: 12; bottomMargin: 12
        spacing: 8
        model: root.others
        delegate: Item {
            objectName: "callGroupStripTile"
            required property var modelData
            width: 184
            height: 114
            Rectangle {
                anchors { fill: parent; margins: -2 }
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: parent.modelData.activeSpeaker === true ? CallColors.accept : "transparent"
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                clip: true
                color: CallColors.tile
                Ui.CircularProgress {
                    anchors.centerIn: parent
                    visible: parent.parent.modelData.hasStream !== true
                    size: 24
                    color: CallColors.text
                }
                CallGroupVideoRenderer {
                    anchors.fill: parent
                    visible: parent.parent.modelData.hasStream === true && parent.parent.modelData.videoMuted !== true
                    manager: root.manager
                    participantId: parent.parent.modelData.id
                    local: parent.parent.modelData.local === true
                }
                Ui.ChatItemAvatar {
                    anchors.centerIn: parent
                    visible: parent.parent.modelData.hasStream === true && parent.parent.modelData.videoMuted === true
                    size: 36
                    isAuthorized: true
                    padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
                    name: parent.parent.modelData.name || ""
                    url: parent.parent.modelData.avatarUrl || ""
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (root.manager) root.manager.setUserOnPrimary(parent.modelData.id)
            }
        }
    }
}
