import QtQuick
import Quelt.Core.Theme

// A full-width text button at the foot of an account body.
Item {
    id: root
    property string label
    property bool disabled: false
    signal tapped()

    implicitHeight: 48
    Text {
        objectName: "walletAccountBodyButtonLabel"
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font: Theme.texts.labelMedium.font
        color: root.disabled ? Theme.colors.slot131 : Theme.colors.slot61
    }
    MouseArea {
        anchors.fill: parent
        enabled: !root.disabled
        cursorShape: root.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
