import QtQuick
import Quelt.Core.Theme

// The selected half of the Tokens/NFT switch.
Rectangle {
    id: root
    property string title
    radius: 12
    color: Theme.colors.bgPage
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.06)
    Text {
        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot129
    }
}
