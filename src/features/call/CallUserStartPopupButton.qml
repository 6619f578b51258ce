import QtQuick
import Quelt.Core.Theme

// One choice of the start-call popup: a round icon over its label.
Item {
    id: root
    property int icon: 0
    property string label
    signal tapped()

    width: 72
    implicitHeight: column.implicitHeight
    height: implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48; height: 48; radius: 24
            color: Theme.colors.slot6
            QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: root.icon; size: 24; color: Theme.appBarIcon }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.label
            font: Theme.texts.bodySmall.font
            color: Theme.texts.bodySmall.color
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
