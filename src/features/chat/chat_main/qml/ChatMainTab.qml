import QtQuick
import Quelt.Core.Theme

// One tab of the chats column: its title, and beside it the count as a
// badge or a dot; the selected tab is underlined.
Item {
    id: root

    property string title
    property bool selected: false
    property int count: 0
    property bool countAsDot: false

    signal tapped()

    Accessible.role: Accessible.PageTab
    Accessible.name: title

    Row {
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font: Theme.texts.titleSmall.font
            color: root.selected ? Theme.colors.slot129 : Theme.colors.slot131
        }
        Rectangle {
            objectName: "chatMainTabDot"
            visible: root.count > 0 && root.countAsDot
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: 4
            radius: 2
            color: Theme.colors.slot32
        }
        Rectangle {
            objectName: "chatMainTabBadge"
            visible: root.count > 0 && !root.countAsDot
            anchors.verticalCenter: parent.verticalCenter
            height: 24
            width: Math.max(24, badgeText.implicitWidth + 12)
            radius: 12
            color: Theme.colors.slot83
            Text {
                id: badgeText
                objectName: "chatMainTabBadgeText"
                anchors.centerIn: parent
                text: String(root.count)
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot130
            }
        }
    }

    Rectangle {
        visible: root.selected
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        color: Theme.colors.slot32
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
