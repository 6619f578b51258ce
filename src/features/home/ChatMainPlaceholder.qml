import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Drawer

// Stands in the chats column until the chat list exists: its top bar opens
// the drawer, which the column carries.
Rectangle {
    id: root

    readonly property alias drawer: drawerHost

    objectName: "chatMain"
    color: Theme.colors.bgPage

    Ui.InkResponse {
        id: menuButton
        objectName: "chatMainMenu"
        x: 8
        y: 8
        width: 40
        height: 40
        circular: true
        accessibleName: "Menu"
        onTapped: drawerHost.open()
        Column {
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 3
                Rectangle { width: 18; height: 2; radius: 1; color: Theme.colors.slot119 }
            }
        }
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "ChatMain"
        textFormat: Text.PlainText
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot131
    }

    AppDrawerHost {
        id: drawerHost
        anchors.fill: parent
    }
}
