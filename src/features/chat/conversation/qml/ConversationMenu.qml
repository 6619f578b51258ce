import QtQuick
import Quelt.Core.Theme

// The conversation's menu under the app bar's right end; a tap outside
// closes it.
Item {
    id: menu
    objectName: "conversationMenu"
    visible: open && entries.length > 0
    z: 50

    property bool open: false
    property real topOffset: 48
    // [{ key, text }]
    property var entries: []

    signal chosen(string key)
    signal closed()

    MouseArea { anchors.fill: parent; onClicked: menu.closed() }
    Rectangle {
        x: menu.width - width - 8
        y: menu.topOffset + 4
        width: 220
        height: entriesColumn.implicitHeight + 8
        radius: 12
        color: Theme.colors.bgPage
        border.color: Theme.colors.slot168
        Column {
            id: entriesColumn
            y: 4
            width: parent.width
            Repeater {
                model: menu.entries
                delegate: Rectangle {
                    required property var modelData
                    objectName: "conversationMenu_" + modelData.key
                    width: entriesColumn.width
                    height: 44
                    color: entryArea.containsMouse ? Theme.colors.slot6 : "transparent"
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        x: 16
                        text: modelData.text
                        font.pixelSize: 15
                        color: Theme.colors.slot1
                    }
                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: menu.chosen(modelData.key)
                    }
                }
            }
        }
    }
}
