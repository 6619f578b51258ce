import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Features.Orvane

// A labelled section of quest rooms: each row its room's avatar, title, date
// line and Doruv; the whole row is the tap target.
Column {
    id: section
    property string label
    property var rooms: []
    signal roomTapped(var id)

    spacing: 8

    Text {
        text: section.label
        textFormat: Text.PlainText
        font: Theme.texts.titleMedium.font
        color: OrvaneColors.textSecondary
    }
    Repeater {
        model: section.rooms
        delegate: Rectangle {
            required property var modelData
            objectName: "orvaneSocialRoom_" + modelData.id
            width: section.width
            height: 68
            radius: 12
            color: rowTap.pressed ? OrvaneColors.panelPressed : OrvaneColors.panel

            ChatItemAvatar {
                id: avatar
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                size: 44
                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                url: modelData.avatarUrl
                name: modelData.title
                isAuthorized: true
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: points.left; rightMargin: 12;
                          verticalCenter: parent.verticalCenter }
                spacing: 2
                Text {
                    objectName: "orvaneSocialRoomTitle"
                    width: parent.width
                    text: modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.texts.titleMedium.font
                    color: OrvaneColors.text
                }
                Text {
                    objectName: "orvaneSocialRoomDate"
                    width: parent.width
                    text: modelData.dateLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.texts.bodySmall.font
                    color: modelData.completed ? OrvaneColors.textDimmed : OrvaneColors.completed
                }
            }
            Text {
                id: points
                objectName: "orvaneSocialRoomPoints"
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                text: modelData.points
                textFormat: Text.PlainText
                font: Theme.texts.titleMedium.font
                color: OrvaneColors.text
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { id: rowTap; gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: section.roomTapped(modelData.id) }
        }
    }
}
