import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The body of a conversation whose room was found nowhere.
Column {
    objectName: "roomNotFound"
    spacing: 16

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        height: 56
        sourceSize: Qt.size(56, 56)
        source: "qrc:/qt/qml/Quelt/Features/Chat/Conversation/qml/sad.svg"
    }
    Text {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: Texts.room_not_found
        font.pixelSize: 16
        color: Theme.colors.slot1
    }
}
