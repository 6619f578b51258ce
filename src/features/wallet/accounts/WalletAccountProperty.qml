import QtQuick
import Quelt.Core.Theme

// A card with a label over a value and a copy button at its right.
Rectangle {
    id: root
    property string label
    property string value
    signal copyTapped()

    implicitHeight: 64
    radius: 16
    color: Theme.colors.bgPageAccentGrey

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: copy.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "walletAccountPropertyLabel"
            width: parent.width
            text: root.label
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        Text {
            objectName: "walletAccountPropertyValue"
            width: parent.width
            text: root.value
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font: Theme.texts.titleMedium.font
            color: Theme.colors.slot129
        }
    }
    Item {
        id: copy
        objectName: "walletAccountPropertyCopy"
        width: 40
        height: 48
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        QueltIcon { anchors.centerIn: parent; family: "AppIcons24"; codePoint: 59674; size: 24 }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.copyTapped()
        }
    }
}
