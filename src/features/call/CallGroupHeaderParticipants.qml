import QtQuick
import Quelt.Ui as Ui
import Quelt.Features.Call

// The overlapping avatars of a group call's band: the first `maxCount`
// members, then a "+N" badge for the others.
Item {
    id: root
    objectName: "callGroupHeaderParticipants"

    property GroupCallManager manager: null
    property string roomId
    property var userIds: []
    property int maxCount: 5

    readonly property int shownCount: Math.min(userIds.length, maxCount)
    readonly property int overflow: userIds.length - shownCount

    implicitWidth: 18 * (shownCount + (overflow > 0 ? 1 : 0)) + 8
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight

    Repeater {
        model: root.shownCount
        Rectangle {
            objectName: "callGroupHeaderAvatar"
            required property int index
            readonly property string userId: root.userIds[index]
            x: 16 * index
            width: 28; height: 28; radius: 14
            color: CallColors.accept
            Ui.ChatItemAvatar {
                anchors.centerIn: parent
                size: 24
                isAuthorized: true
                padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
                name: root.manager ? root.manager.memberName(root.roomId, parent.userId) : ""
                url: root.manager ? root.manager.memberAvatarUrl(root.roomId, parent.userId, 48) : ""
            }
        }
    }
    Rectangle {
        objectName: "callGroupHeaderOverflow"
        visible: root.overflow > 0
        x: 16 * root.shownCount
        width: 28; height: 28; radius: 14
        color: CallColors.accept
        Rectangle {
            anchors.centerIn: parent
            width: 24; height: 24; radius: 12
            color: CallColors.badge
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "+" + root.overflow
                color: CallColors.text
                font.pixelSize: 10
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
