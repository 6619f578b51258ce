import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// The chats navigator's first page: an invitation to pick a chat on a wide
// window, nothing at all on a narrow one (the list covers it there).
Item {
    id: root

    property bool wide: true
    // Empty until the package information has been read.
    property string version

    objectName: "homeChatsEmptyScreen"

    Ui.ChatBackground {
        anchors.fill: parent
        visible: root.wide
    }

    Column {
        objectName: "homeChatsEmptyContent"
        anchors.centerIn: parent
        visible: root.wide
        spacing: 26

        Ui.AppLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            small: true
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: label.implicitWidth + 24
            height: label.implicitHeight + 12
            radius: height / 2
            color: Theme.colors.bgPage
            border.width: 1
            border.color: Theme.colors.slot145
            Text {
                id: label
                objectName: "homeChatsEmptyLabel"
                anchors.centerIn: parent
                text: Texts.chats_empty_screen
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: Theme.texts.bodyMedium.font
                color: Theme.texts.bodyMedium.color
            }
        }
    }

    Text {
        objectName: "homeChatsEmptyVersion"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        visible: root.wide
        text: "Quelt Chat\nv " + root.version
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Inter"
        font.pixelSize: 12
        font.weight: Font.Normal
        font.letterSpacing: -0.02
        color: Theme.colors.slot131
    }
}
