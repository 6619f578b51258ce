import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// One row of the chat list: avatar, name with the muted mark, delivery mark
// and time; below, the message line with the mention and unread badges.
// A tap opens the room; a right click opens the row's menu when it has
// actions (Mute or Unmute, Delete).
Item {
    id: root

    property string roomId
    property string name
    property string avatarUrl
    // A direct chat's partner's user id: the colour of their avatar.
    property string avatarColorKey
    property string author
    // Styled text (escaped, emojis in the colour-emoji fonts).
    property string message
    property int status: 0
    property string time
    property string unreadText
    property bool isMuted: false
    property bool hasMention: false
    property bool selected: false
    property bool hasActions: false
    // The avatar picture is loaded signed (pictures of the homeserver).
    property bool avatarAuthorized: true

    signal tapped()
    signal muteRequested()
    signal deleteRequested()

    objectName: "chatRoomItem_" + roomId
    implicitHeight: 72
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    ChatItemRoomActionsWrapper {
        id: actions
        anchors.fill: parent
        enabled: root.hasActions
        isMuted: root.isMuted
        onMuteChosen: root.muteRequested()
        onDeleteChosen: root.deleteRequested()
    }

    Rectangle {
        anchors.fill: parent
        color: root.selected ? Theme.colors.slot27 : actions.highlighted ? Theme.colors.slot21 : "transparent"
    }

    ChatItemAvatar {
        id: avatar
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 48
        padding: ({left: 0, top: 0, right: 0, bottom: 0})
        url: root.avatarUrl
        name: root.name
        colorKey: root.avatarColorKey
        isAuthorized: root.avatarAuthorized
    }

    Item {
        id: block
        x: avatar.x + avatar.width + 12
        width: root.width - x - 12
        height: root.height

        Row {
            id: firstLine
            y: root.message.length > 0 || root.unreadText.length > 0 ? 14 : (root.height - height) / 2
            width: block.width
            spacing: 4
            Text {
                objectName: "chatRoomItemName"
                width: Math.min(implicitWidth, firstLine.width - (mutedMark.visible ? 16 : 0) - trailing.width - 8)
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.texts.titleMedium.font
                color: Theme.colors.slot129
            }
            QueltIcon {
                id: mutedMark
                objectName: "chatRoomItemMuted"
                visible: root.isMuted
                anchors.verticalCenter: parent.verticalCenter
                family: "AppIcons24"
                codePoint: 0xE97E
                size: 12
                color: Theme.colors.slot131
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            y: firstLine.y + 2
            spacing: 4
            QueltIcon {
                objectName: "chatRoomItemStatus"
                visible: root.status !== 0
                anchors.verticalCenter: parent.verticalCenter
                family: root.status === 1 ? "AppIcons16" : "QueltIcons12"
                codePoint: root.status === 1 ? 0xE901 : root.status === 2 ? 0xE856 : root.status === 3 ? 0xE854 : 0xE855
                size: 12
                color: root.status === 1 ? Theme.colors.slot122 : Theme.colors.slot32
            }
            Text {
                objectName: "chatRoomItemTime"
                visible: root.time.length > 0
                text: root.time
                textFormat: Text.PlainText
                font: Theme.texts.bodySmall.font
                color: Theme.colors.slot131
            }
        }

        Item {
            id: secondLine
            visible: root.message.length > 0 || root.unreadText.length > 0
            y: firstLine.y + firstLine.height + 4
            width: block.width
            height: Math.max(messageText.implicitHeight, badges.height)

            Text {
                id: messageText
                objectName: "chatRoomItemMessage"
                width: secondLine.width - badges.width - 24
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.StyledText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.slot131
                function escaped(t) { return String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
                text: root.author.length > 0
                      ? "<font color=\"" + Theme.colors.slot129 + "\">" + escaped(root.author) + ": </font>" + root.message
                      : root.message
            }
            Row {
                id: badges
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                Rectangle {
                    objectName: "chatRoomItemMention"
                    visible: root.hasMention
                    width: 24
                    height: 24
                    radius: 12
                    color: Theme.colors.slot32
                    QueltIcon {
                        anchors.centerIn: parent
                        family: "AppIcons16"
                        codePoint: 0xE918
                        size: 16
                        color: Theme.colors.slot130
                    }
                }
                Item { visible: root.hasMention && root.unreadText.length > 0; width: 8; height: 1 }
                AppNotificationsCount {
                    objectName: "chatRoomItemUnread"
                    visible: root.unreadText.length > 0
                    text: root.unreadText
                }
            }
        }
    }

    // Taps and right clicks reach the whole row.
    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: root.selected ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                const at = area.mapToItem(null, mouse.x, mouse.y)
                actions.openAt(at.x, at.y)
            } else {
                root.tapped()
            }
        }
    }
}
