import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Attachment

// The regular bubble of a message with a file: the file row where the text
// would be, the message's info line at the bottom-right corner of the row.
Item {
    id: root
    objectName: "fileBubble"

    property Item message: null

    readonly property bool own: message ? !message.isOther : false
    readonly property real maxWidth: message && message.bubbleMaxWidth !== undefined ? message.bubbleMaxWidth : 556
    readonly property var event: message ? ({
        eventId: message.eventId, transactionId: message.transactionId || "", sender: message.senderId,
        content: message.content, time: message.time
    }) : ({})

    implicitWidth: Math.min(maxWidth, row.implicitWidth + 24)
    implicitHeight: row.implicitHeight + 16
    width: implicitWidth
    height: implicitHeight

    BubbleBox {
        anchors.fill: parent
        radii: MessageBubbleRules.corners(root.own, false, root.message ? root.message.wide : false,
                                          root.message ? root.message.sameSenderAbove : false,
                                          root.message ? root.message.sameSenderBelow : false)
        fill: root.own ? Theme.colors.slot12 : Theme.colors.slot11
    }

    ChatMessageAttachment {
        id: row
        x: 12
        y: 8
        width: root.width - 24
        event: root.event
        infoReserve: info.implicitWidth + 8
    }

    ChatMessageInfoLine {
        id: info
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        isEdited: root.message ? root.message.isEdited : false
        isPinned: root.message ? root.message.isPinned : false
        time: root.message ? root.message.time : new Date(NaN)
        status: root.message ? root.message.status : 1
        showStatus: root.own && (root.message ? root.message.showStatus : false)
        hasBeenRead: root.message ? root.message.hasBeenRead : false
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
