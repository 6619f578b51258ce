import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The strip's first tile: opens the gallery popup for more files.
Rectangle {
    id: root
    objectName: "attachmentSelectedAddMore"
    signal tapped()
    width: 96
    height: 96
    radius: 12
    color: Theme.colors.slot10

    Column {
        anchors.centerIn: parent
        spacing: 4
        QueltIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            family: "AppIcons24"
            codePoint: 59650
            size: 24
            color: Theme.colors.slot126
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.attachment_add_more
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot126
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
