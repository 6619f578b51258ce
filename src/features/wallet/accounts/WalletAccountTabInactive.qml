import QtQuick
import Quelt.Core.Theme

// The other half of the Tokens/NFT switch; a tap selects it.
Item {
    id: root
    property string title
    signal tapped()
    Text {
        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot131
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
