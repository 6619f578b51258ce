import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Attachment
import Quelt.Features.Chat.MediaPreview

// The bubble of an image message, own or another member's, filled from the
// message item (`message`): the image in a box of the bubble colour and the
// time in a translucent pill over its bottom-right corner. A tap on the
// image opens the full-window preview, except in the copy the message menu
// draws (`message.menuDisabled`).
Item {
    id: root
    objectName: "imageBubble"

    property Item message: null
    // The room's name, for the name the preview suggests when saving.
    property string roomName

    readonly property bool own: message ? !message.isOther : false
    readonly property bool leftAligned: own && message && message.wide
    readonly property var event: message ? ({
        eventId: message.eventId, transactionId: message.transactionId || "", sender: message.senderId,
        content: message.content, time: message.time
    }) : ({})

    implicitWidth: image.width
    implicitHeight: image.height
    width: implicitWidth
    height: implicitHeight

    MediaPreviewOpener { id: previewOpener }

    BubbleBox {
        anchors.fill: parent
        radii: AttachmentBubbleRules.bubbleCorners(root.own, root.leftAligned,
                                                   root.message ? root.message.sameSenderAbove : false,
                                                   root.message ? root.message.sameSenderBelow : false)
        fill: root.own ? Theme.colors.slot12 : Theme.colors.slot11
    }

    ChatMessageAttachmentImageFullSize {
        id: image
        event: root.event
        isSelf: root.own
        leftAligned: root.leftAligned
        joinedTop: root.message ? root.message.sameSenderAbove : false
        joinedBottom: root.message ? root.message.sameSenderBelow : false
        noInfo: true
        canOpen: root.message ? !root.message.menuDisabled : false
        maxWidth: root.message && root.message.bubbleMaxWidth !== undefined ? root.message.bubbleMaxWidth : 300
        onTapped: previewOpener.show(root, {
            event: root.event, roomName: root.roomName,
            senderName: root.message && root.message.senderName !== root.message.senderId ? root.message.senderName : "",
            time: root.message ? root.message.time : new Date(NaN)
        })
    }

    // The time pill.
    Rectangle {
        objectName: "imageTimePill"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: info.implicitWidth + 12
        height: info.implicitHeight + 4
        radius: height / 2
        color: "#80000000"
        ChatMessageInfoLine {
            id: info
            anchors.centerIn: parent
            tint: "#FFFFFF"
            isEdited: root.message ? root.message.isEdited : false
            isPinned: root.message ? root.message.isPinned : false
            time: root.message ? root.message.time : new Date(NaN)
            status: root.message ? root.message.status : 1
            showStatus: root.own && (root.message ? root.message.showStatus : false)
            hasBeenRead: root.message ? root.message.hasBeenRead : false
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            if (root.message && !root.message.menuDisabled) {
                const p = root.mapToItem(root.message, point.position.x, point.position.y)
                root.message.menuRequested(p.x, p.y)
            }
        }
    }
}
