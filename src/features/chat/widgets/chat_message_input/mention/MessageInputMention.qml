import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Chat.Composer

// The members matching the typed "@" word: rows of 52 pixels with a
// divider, at most 140 pixels high; the highlighted row stays in view.
ListView {
    id: list

    property MessageInputMentionManager manager: null
    signal picked(int row)

    readonly property int rowExtent: 53
    height: visible ? Math.min(140, count * rowExtent) : 0
    clip: true
    model: manager
    boundsBehavior: Flickable.StopAtBounds

    Connections {
        target: list.manager
        function onUsersChanged() {
            if (!list.manager || list.manager.count <= 2)
                return
            const top = list.manager.activeIndex * list.rowExtent
            if (top < list.contentY)
                list.contentY = top
            else if (top + list.rowExtent > list.contentY + 140)
                list.contentY = top + list.rowExtent - 140
        }
    }

    delegate: Item {
        id: row
        required property int index
        required property string userId
        required property string displayName
        required property string avatarUrl
        required property bool active
        objectName: "mentionRow_" + userId
        width: ListView.view.width
        height: list.rowExtent

        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: 1
            color: row.active ? Theme.colors.slot5 : "transparent"
        }
        Ui.ChatItemAvatar {
            id: avatar
            objectName: "mentionAvatar"
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            url: row.avatarUrl
            name: row.displayName.length > 0 ? row.displayName : row.userId
            colorKey: row.userId
            size: 36
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            alignment: Qt.AlignLeft
            isAuthorized: true
        }
        Text {
            anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            // Names are shown as they are: plain text, never markup.
            text: row.displayName + " " + row.userId
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.texts.bodyLarge.color
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.colors.slot5
        }
        TapHandler { onTapped: list.picked(row.index) }
    }
}
