import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// A recent server as a small tile: picture over title.
Item {
    id: root
    property var server: ({})
    signal tapped()

    width: 78
    height: 69

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: hover.hovered ? Theme.colors.slot13 : "transparent"
    }
    HoverHandler { id: hover }
    Kit.InkResponse {
        objectName: "recentTile"
        anchors.fill: parent
        onTapped: root.tapped()
    }
    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 6
        Kit.AppServerAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            model: root.server
            size: 40
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            textStyle: ({font: Theme.texts.bodySmall.font, color: Theme.colors.slot130})
            width: 40
            height: 40
        }
        Text {
            width: parent.width
            text: root.server.title || ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodySmall.font
            color: Theme.texts.bodySmall.color
        }
    }
}
