import QtQuick
import Quelt.Features.Chat.MessageText

// The content bubble of a message item: the own or other member's bubble,
// regular or markdown, filled from the item (`message`). The item gives
// the event's content as `content` when it has it; otherwise the body is
// drawn as plain text.
Loader {
    id: root

    property Item message: null
    property MessageTextEnvironment environment: null

    readonly property var content: message && message.content !== undefined && message.content !== null
                                   ? message.content : ({body: message ? message.body : ""})
    readonly property bool own: message ? !message.isOther : false
    readonly property bool markdown: MessageBubbleRules.isMarkdown(content)

    sourceComponent: markdown ? (own ? selfMd : otherMd) : (own ? selfRegular : otherRegular)

    Component {
        id: selfRegular
        ChatMessageSelfRegular {}
    }
    Component {
        id: otherRegular
        ChatMessageOtherRegular {}
    }
    Component {
        id: selfMd
        ChatMessageSelfMd {}
    }
    Component {
        id: otherMd
        ChatMessageOtherMd {}
    }

    Binding { target: root.item; property: "text"; value: root.message ? root.message.body : ""; when: root.item !== null }
    Binding { target: root.item; property: "content"; value: root.content; when: root.item !== null }
    Binding { target: root.item; property: "eventId"; value: root.message ? root.message.eventId : ""; when: root.item !== null }
    Binding { target: root.item; property: "environment"; value: root.environment; when: root.item !== null }
    Binding { target: root.item; property: "time"; value: root.message ? root.message.time : new Date(NaN); when: root.item !== null }
    Binding { target: root.item; property: "isEdited"; value: root.message ? root.message.isEdited : false; when: root.item !== null }
    Binding { target: root.item; property: "isPinned"; value: root.message ? root.message.isPinned : false; when: root.item !== null }
    Binding { target: root.item; property: "status"; value: root.message ? root.message.status : 1; when: root.item !== null }
    Binding { target: root.item; property: "showStatus"; value: root.message ? root.message.showStatus : false; when: root.item !== null }
    Binding { target: root.item; property: "hasBeenRead"; value: root.message ? root.message.hasBeenRead : false; when: root.item !== null }
    Binding { target: root.item; property: "joinedAbove"; value: root.message ? root.message.sameSenderAbove : false; when: root.item !== null }
    Binding { target: root.item; property: "joinedBelow"; value: root.message ? root.message.sameSenderBelow : false; when: root.item !== null }
    Binding { target: root.item; property: "ownOnLeft"; value: root.message ? root.message.wide : false; when: root.item !== null }
    Binding { target: root.item; property: "maxWidth"; value: root.message && root.message.bubbleMaxWidth !== undefined ? root.message.bubbleMaxWidth : 556; when: root.item !== null }

    Connections {
        target: root.item
        ignoreUnknownSignals: true
        function onMessageMenuRequested(x, y) {
            if (!root.message)
                return
            const p = root.item.mapToItem(root.message, x, y)
            root.message.menuRequested(p.x, p.y)
        }
    }
}
