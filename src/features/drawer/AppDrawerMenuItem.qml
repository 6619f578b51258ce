import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui

// One entry of the drawer: an icon and a title; the whole row is the tap target.
Ui.InkResponse {
    id: root

    property string title
    property int iconCodePoint: 0
    property string iconFamily: "AppIcons24"

    implicitHeight: Math.max(24, label.implicitHeight) + 24
    width: parent ? parent.width : implicitWidth
    accessibleName: title

    QueltIcon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        family: root.iconFamily
        codePoint: root.iconCodePoint
        size: 24
        color: Theme.colors.slot119
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.headlineSmall.font
        color: Theme.texts.headlineSmall.color
    }
}
