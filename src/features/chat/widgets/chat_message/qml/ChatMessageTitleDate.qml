import QtQuick
import Quelt.Core.Theme

// The date title between the messages of two days.
Item {
    id: root
    property string title

    width: parent ? parent.width : 0
    implicitHeight: 24 + label.implicitHeight

    Row {
        x: 16
        y: 24
        width: root.width - 32
        spacing: 8
        readonly property real lineWidth: Math.max(0, (width - label.implicitWidth - 16) / 2)
        Rectangle { width: parent.lineWidth; height: 1; color: Theme.colors.slot168; anchors.verticalCenter: parent.verticalCenter }
        Text {
            id: label
            objectName: "dateTitle"
            text: root.title
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
            horizontalAlignment: Text.AlignHCenter
        }
        Rectangle { width: parent.lineWidth; height: 1; color: Theme.colors.slot168; anchors.verticalCenter: parent.verticalCenter }
    }
}
