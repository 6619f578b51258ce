import QtQuick
import Quelt.Features.Chat.MessageText

// The content bubble of a message item: the own or other member's bubble,
// regular or markdown, filled from the item (`message`). The item gives
// the event's content as `content` when it has it; otherwise the body is
// drawn as plain text.
MessageTextBubble {
    id: root

    property Item message: null

    readonly property var itemContent: message && message.content !== undefined && message.content !== null
                                       ? message.content : ({body: message ? message.body : ""})

    own: message ? !message.isOther : false
    markdown: MessageBubbleRules.isMarkdown(itemContent)
    text: message ? message.body : ""
    content: itemContent
    eventId: message ? message.eventId : ""
    time: message ? message.time : new Date(NaN)
    isEdited: message ? message.isEdited : false
    isPinned: message ? message.isPinned : false
    status: message ? message.status : 1
    showStatus: message ? message.showStatus : false
    hasBeenRead: message ? message.hasBeenRead : false
    joinedAbove: message ? message.sameSenderAbove : false
    joinedBelow: message ? message.sameSenderBelow : false
    ownOnLeft: message ? message.wide : false
    maxWidth: message && message.bubbleMaxWidth !== undefined ? message.bubbleMaxWidth : 556

    // The item's menu opens only where the item allows it.
    onMessageMenuRequested: (x, y) => {
        if (!root.message || root.message.menuDisabled)
            return
        const p = root.mapToItem(root.message, x, y)
        root.message.menuRequested(p.x, p.y)
    }
}
