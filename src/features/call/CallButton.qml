import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// A round call control with its label under it. `type`: "primary" (a
// switched-off toggle), "secondary" (a switched-on toggle), "accept" or
// "decline".
Item {
    id: root

    property string label
    property string type: "secondary"
    property int icon: 0
    signal tapped()

    readonly property color circleColor: type === "primary" ? CallColors.text
                                       : type === "accept" ? CallColors.accept
                                       : type === "decline" ? CallColors.decline
                                       : CallColors.switchedOnButton
    readonly property color iconColor: type === "primary" ? CallColors.switchedOffIcon : CallColors.text

    width: 72
    implicitWidth: 72
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        Item {
            width: parent.width
            height: 64
            Rectangle {
                objectName: "callButtonCircle"
                x: 12; y: 8
                width: 48; height: 48; radius: 24
                color: root.circleColor
                QueltIcon {
                    anchors.centerIn: parent
                    family: "AppIcons24"; codePoint: root.icon; size: 24
                    color: root.iconColor
                }
                MouseArea {
                    objectName: "callButtonTap"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.tapped()
                }
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodySmall.font
            color: CallColors.textHalf
        }
    }
}
