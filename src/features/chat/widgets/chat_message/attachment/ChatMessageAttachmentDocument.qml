import QtQuick
import Quelt.Core.Theme

// A round outlined file icon: 48 px in the file row, 32 px in reply
// previews (`small`).
Rectangle {
    id: root
    property bool small: false
    width: small ? 32 : 48
    height: width
    radius: width / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.colors.slot145
    QueltIcon {
        anchors.centerIn: parent
        family: "AppIcons20"
        codePoint: 0xE906
        size: root.small ? 16 : 20
        color: Theme.colors.slot2
    }
}
