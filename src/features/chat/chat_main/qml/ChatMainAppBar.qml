import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// The chats column's bar: the drawer (or, while searching, the close)
// button, the title, and the search button.
Item {
    id: root

    property bool isSearch: false
    // "loading", "chats" or "waiting".
    property string titleKind: "loading"

    signal menuPressed()
    signal searchPressed()
    signal searchClosed()

    implicitHeight: 48

    Ui.InkResponse {
        objectName: "chatMainMenu"
        x: 12
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        circular: true
        accessibleName: root.isSearch ? Texts.close : "Menu"
        // The drawer gives the focus back to this button when it closes.
        onTapped: {
            if (root.isSearch) {
                root.forceActiveFocus()
                root.searchClosed()
            } else {
                root.menuPressed()
            }
        }
        Column {
            visible: !root.isSearch
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 3
                Rectangle { width: 18; height: 2; radius: 1; color: Theme.colors.slot119 }
            }
        }
        QueltIcon {
            visible: root.isSearch
            anchors.centerIn: parent
            family: "QueltIcons24"
            codePoint: 0xE878
            size: 24
            color: Theme.colors.slot119
        }
    }

    Text {
        objectName: "chatMainTitle"
        anchors.centerIn: parent
        width: parent.width - 2 * 64
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: root.titleKind === "loading" ? Texts.loading
              : root.titleKind === "waiting" ? Texts.waiting_to_connect : Texts.chats
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot129
    }

    Ui.InkResponse {
        objectName: "chatMainSearch"
        visible: !root.isSearch
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        circular: true
        accessibleName: "Search"
        onTapped: root.searchPressed()
        QueltIcon {
            anchors.centerIn: parent
            family: "QueltIcons16"
            codePoint: 0xE86A
            size: 20
            color: Theme.colors.slot119
        }
    }
}
