import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// One recommendation: logo (or the title's initial), title and
// description on one line each, and the "New" pill.
Item {
    id: root

    property string recommendationId
    property string title
    property string description
    property string logo
    property bool showsNew: false

    signal tapped()

    objectName: "recommendation_" + recommendationId
    implicitHeight: 72
    Accessible.role: Accessible.ListItem
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        color: area.containsMouse ? Theme.colors.slot21 : "transparent"
    }

    ChatItemAvatar {
        id: avatar
        objectName: "recommendationAvatar"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 48
        padding: ({left: 0, top: 0, right: 0, bottom: 0})
        url: root.logo
        name: root.title
        // A logo is any address the server names: never with the token.
        isAuthorized: false
    }

    Column {
        x: avatar.x + avatar.width + 12
        width: (marker.visible ? marker.x - 8 : root.width - 12) - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "recommendationTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.titleMedium.font
            color: Theme.colors.slot129
        }
        Text {
            objectName: "recommendationDescription"
            visible: root.description.length > 0
            width: parent.width
            text: root.description
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot131
        }
    }

    NewMarker {
        id: marker
        visible: root.showsNew
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
