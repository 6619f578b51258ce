import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message

// The body of a message as plain text in a box with its info line: what a
// message item shows when it is given no content bubble.
Rectangle {
    id: root

    property ChatMessageFrame message

    width: Math.min(message.bubbleMaxWidth, Math.max(bodyText.implicitWidth, info.implicitWidth) + 24)
    height: bodyText.height + info.height + 20
    radius: 12
    color: message.isOther ? Theme.colors.slot21 : Theme.colors.slot24
    Text {
        id: bodyText
        objectName: "bodyText"
        x: 12; y: 8
        width: root.width - 24
        text: root.message.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot1
    }
    ChatMessageInfoLine {
        id: info
        anchors.right: root.right
        anchors.rightMargin: 12
        anchors.bottom: root.bottom
        anchors.bottomMargin: 6
        isEdited: root.message.isEdited
        isPinned: root.message.isPinned
        time: root.message.time
        status: root.message.status
        showStatus: !root.message.isOther && root.message.showStatus
        hasBeenRead: root.message.hasBeenRead
    }
}
