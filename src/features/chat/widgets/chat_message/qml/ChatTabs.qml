import QtQuick
import Quelt.Core.Theme

// A bar of equal-width text tabs; a tap selects its tab, even the one
// already selected.
Item {
    id: root

    property list<string> titles
    property int selectedIndex: 0

    signal selected(int index)

    width: parent ? parent.width : 0
    implicitHeight: 40

    Rectangle { anchors.fill: parent; color: Theme.colors.slot4 }

    Row {
        anchors.fill: parent
        Repeater {
            model: root.titles
            delegate: Item {
                id: tab
                required property int index
                required property string modelData
                objectName: "tab_" + index
                width: root.width / Math.max(1, root.titles.length)
                height: root.height
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 4
                    radius: height / 2
                    color: tab.index === root.selectedIndex ? Theme.colors.slot21 : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    text: tab.modelData
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
                    color: tab.index === root.selectedIndex ? Theme.colors.slot1 : Theme.colors.slot131
                }
                TapHandler { onTapped: root.selected(tab.index) }
            }
        }
    }
}
