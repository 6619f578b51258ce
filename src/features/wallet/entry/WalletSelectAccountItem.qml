import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// A selectable account row: image, title and a check box showing the
// selection; outlined and shadowed when selected. The whole row takes taps.
Item {
    id: root
    objectName: "walletSelectAccountItem"

    property string title
    property url image
    property bool selected: false

    signal tapped()

    implicitHeight: 56

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.colors.bgPage
        border.width: root.selected ? 1 : 0
        border.color: Theme.colors.strokeInputPressed
        PopupShadow { visible: root.selected; radius: 12; blur: 2; offsetY: 0; strength: 0.6; shadowColor: Theme.colors.strokeInputPressed }
    }
    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: root.image
            sourceSize: Qt.size(32, 32)
            width: 32
            height: 32
        }
        Text {
            objectName: "walletSelectAccountTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 32 - 12 - 12 - 24 - 24
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.texts.titleMedium.font
            color: Theme.texts.titleMedium.color
        }
    }
    Kit.AppCheckbox {
        objectName: "walletSelectAccountCheck"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        value: root.selected
        enabled: false
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
