import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit

// One server row: picture, title and description, with a divider below.
Item {
    id: root
    property var server: ({})
    signal tapped()

    implicitWidth: 336
    implicitHeight: 72 + 1

    Kit.InkResponse {
        id: ink
        objectName: "serverRow"
        anchors.fill: parent
        onTapped: root.tapped()
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -0.5
        width: parent.width
        spacing: 8
        Kit.AppServerAvatar {
            model: root.server
            size: 56
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            textStyle: ({font: Theme.texts.titleMedium.font, color: Theme.colors.slot130})
            width: 56
            height: 56
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 64
            Text {
                objectName: "serverTitle"
                width: parent.width
                text: root.server.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.texts.titleMedium.font
                color: Theme.texts.titleMedium.color
            }
            Text {
                objectName: "serverDescription"
                width: parent.width
                text: root.server.displayedDescription || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot131
            }
        }
    }
    Kit.AppListDivider {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
