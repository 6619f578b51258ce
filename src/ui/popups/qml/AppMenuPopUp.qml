import QtQuick
import Quelt.Core.Theme

// The app menu that hangs 8 px under a toolbar button, 8 px from the right.
// With no anchor on screen only the transparent surface is there; a click
// outside the rows calls `close`.
Item {
    id: root
    objectName: "appMenu"

    // [{title, icon: Component, onPressed, attention, objectName}]
    property var items: []
    property Item anchorItem: null
    property real verticalOffset: 0
    signal close()

    readonly property bool anchored: anchorItem !== null && anchorItem.visible && anchorItem.width > 0
    anchors.fill: parent

    MouseArea { anchors.fill: parent; onClicked: root.close() }

    Rectangle {
        id: menu
        objectName: "appMenuBox"
        visible: root.anchored
        width: 200
        height: list.implicitHeight
        x: root.width - 8 - width
        y: root.anchored ? root.anchorItem.mapToItem(null, 0, 0).y + root.anchorItem.height - root.verticalOffset + 8 : 0
        radius: 16
        color: Theme.colors.slot14
        PopupShadow { radius: 16; shadowColor: "black"; strength: 0.10; blur: 24 }
        PopupShadow { radius: 16; shadowColor: "black"; strength: 0.04; blur: 6; offsetY: 0 }
        Column {
            id: list
            width: menu.width
            Repeater {
                model: root.items
                Column {
                    width: list.width
                    Item {
                        objectName: modelData.objectName || "appMenuItem"
                        width: parent.width
                        height: 56
                        Text {
                            x: 12
                            width: parent.width - 12 - 8 - iconLoader.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.title || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.texts.bodyMedium.font
                            color: modelData.attention ? Theme.colors.slot139 : Theme.texts.bodyMedium.color
                        }
                        Loader {
                            id: iconLoader
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            sourceComponent: modelData.icon || null
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: if (typeof modelData.onPressed === "function") modelData.onPressed()
                        }
                    }
                    Rectangle {
                        objectName: "appMenuDivider"
                        visible: index < root.items.length - 1
                        width: parent.width
                        height: 1
                        color: Theme.colors.slot147
                    }
                }
            }
        }
    }
}
