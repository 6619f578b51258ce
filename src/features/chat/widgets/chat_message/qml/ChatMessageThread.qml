import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Utils

// The strip under a message with thread replies: the latest repliers'
// avatars (the newest on top), the newest reply's text, a mark when an
// unread reply mentions the user, and the number of replies. `info` is
// ChatMessagesListModel.threadSummary. A tap opens the thread when
// `canOpen`.
Rectangle {
    id: root
    objectName: "threadSummary"

    property var info: ({})
    property bool ownBubble: false
    property bool canOpen: false

    signal openRequested()

    readonly property var avatars: info && info.avatars ? info.avatars : []
    readonly property bool mention: info ? info.mention === true : false

    implicitWidth: stack.width + 8 + threadText.implicitWidth + (mark.visible ? mark.width : 0) + count.implicitWidth + 16 + 1
    implicitHeight: row.implicitHeight + 16
    radius: 12
    color: Theme.colors.slot26

    Row {
        id: row
        x: 8
        y: 8
        width: root.width - 16
        spacing: 0

        Item {
            id: stack
            objectName: "threadAvatars"
            width: root.info && root.info.stackWidth ? root.info.stackWidth : 0
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: root.avatars
                // Each covers half of the one before; the last (the
                // newest reply's sender) is on top.
                Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "threadAvatar_" + index
                    property string senderId: modelData.senderId
                    x: 10 * index
                    z: index
                    width: 20
                    height: 20
                    radius: 10
                    color: root.ownBubble ? Theme.colors.slot12 : Theme.colors.slot11
                    MessageSenderAvatar {
                        anchors.centerIn: parent
                        size: 18
                        url: modelData.avatarUrl
                        name: modelData.senderName
                        colorKey: modelData.senderId || ""
                    }
                }
            }
        }
        Item { width: 8; height: 1 }
        Text {
            id: threadText
            objectName: "threadText"
            width: Math.max(0, row.width - stack.width - 8 - (mark.visible ? mark.width : 0) - count.implicitWidth)
            anchors.verticalCenter: parent.verticalCenter
            text: root.info && root.info.text ? root.info.text.replace(/\n/g, " ") : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot1
        }
        Item {
            id: mark
            objectName: "threadMention"
            visible: root.mention
            width: 32
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            QueltIcon {
                x: 16
                family: "AppIcons16"
                codePoint: 59672
                size: 16
                color: Theme.colors.slot120
            }
        }
        Text {
            id: count
            objectName: "threadCount"
            leftPadding: 4
            anchors.verticalCenter: parent.verticalCenter
            text: root.info && root.info.count ? root.info.count : ""
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: root.mention ? Theme.colors.slot126 : Theme.colors.slot131
        }
    }

    TapHandler {
        cursorShape: root.canOpen ? Qt.PointingHandCursor : Qt.ArrowCursor
        onTapped: if (root.canOpen) root.openRequested()
    }
}
