import QtQuick
import Quelt.Core.Theme

// The centred line of a system event; it has no menu.
Item {
    id: root
    property string text

    width: parent ? parent.width : 0
    implicitHeight: label.implicitHeight + 8

    Text {
        id: label
        objectName: "systemText"
        x: 12
        y: 4
        width: root.width - 24
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }
}
