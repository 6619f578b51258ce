import QtQuick
import Quelt.Core.Theme

// One visit: the site's name, then the time and the address; a divider
// under it unless it is its day's last.
Item {
    id: root

    property string title
    property string subtitle
    property bool lastInGroup: false
    readonly property bool hovered: hover.hovered
    signal pressed()
    signal deleted()

    implicitHeight: column.implicitHeight + 24 + (divider.visible ? 1 : 0)

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.pressed()
    }
    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24 - 56
        spacing: 2
        Text {
            objectName: "browserHistoryItemTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.titleMedium.font
            color: Theme.texts.titleMedium.color
        }
        Text {
            objectName: "browserHistoryItemSubtitle"
            width: parent.width
            text: root.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            maximumLineCount: 2
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }
    Item {
        id: deleteButton
        objectName: "browserHistoryItemDelete"
        visible: root.hovered
        width: 40
        height: 40
        x: root.width - 16 - width
        y: 16
        HoverHandler { id: deleteHover }
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"
            codePoint: 0xE976
            size: 24
            color: deleteHover.hovered ? Theme.colors.slot122 : Theme.colors.slot115
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.deleted()
        }
    }
    Rectangle {
        id: divider
        visible: !root.lastInGroup
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.slot147
    }
}
