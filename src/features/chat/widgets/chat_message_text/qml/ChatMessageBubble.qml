import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText

// The content bubble of a message item: the own or other member's bubble,
// regular or markdown, filled from the item (`message`). The item gives
// the event's content as `content` when it has it; otherwise the body is
// drawn as plain text.
//
// A message of plain runs is first drawn light: one read-only Text with the
// same runs and the info line at its end. The full bubble, with its
// selectable text, replaces it as soon as the pointer moves over it or
// presses it, so a list scrolling past makes only light bubbles.
Item {
    id: root

    property Item message: null
    property MessageTextEnvironment environment: null

    readonly property var itemContent: message && message.content !== undefined && message.content !== null
                                       ? message.content : ({body: message ? message.body : ""})
    readonly property bool own: message ? !message.isOther : false
    readonly property bool markdown: MessageBubbleRules.isMarkdown(itemContent)
    readonly property var radii: MessageBubbleRules.corners(own, markdown, message ? message.wide : false,
                                                            message ? message.sameSenderAbove : false,
                                                            message ? message.sameSenderBelow : false)
    readonly property real maxWidth: message && message.bubbleMaxWidth !== undefined ? message.bubbleMaxWidth : 556
    // Once reached, the full bubble stays.
    property bool reached: false
    // The quoted message and the thread summary the item gives, if any.
    readonly property Component replyPreview: message && message.replyPreview !== undefined ? message.replyPreview : null
    readonly property Component threadSummary: message && message.threadSummary !== undefined ? message.threadSummary : null
    readonly property bool hasParts: threadSummary !== null
        || (replyPreview !== null && MessageBubbleRules.replyEventId(itemContent, own && !markdown).length > 0)
    readonly property bool drawnLight: !reached && !markdown && !hasParts && lightModel.light

    implicitWidth: drawnLight ? light.implicitWidth : (full.item ? full.item.implicitWidth : 0)
    implicitHeight: drawnLight ? light.implicitHeight : (full.item ? full.item.implicitHeight : 0)
    width: implicitWidth
    height: implicitHeight

    // A list keeps the bubble for another message: its text is made once,
    // when the new message is all given.
    function pooled() { lightModel.holdLightText() }
    function reused() { lightModel.releaseLightText() }

    function openItemMenu(x, y, from) {
        if (!root.message || root.message.menuDisabled)
            return
        const p = from.mapToItem(root.message, x, y)
        root.message.menuRequested(p.x, p.y)
    }

    ChatMessageTextModel {
        id: lightModel
        lightFont: Theme.texts.bodyLarge.font
        lightLinkColor: Theme.colors.slot126
        lightReserve: light.reserve
        lightTarget: root.drawnLight ? lightText : null
        text: root.message ? root.message.body : ""
        content: root.itemContent
        eventId: root.message ? root.message.eventId : ""
        environment: root.environment
    }

    MessageLightBubble {
        id: light
        objectName: "lightBubble"
        visible: root.drawnLight
        maxWidth: root.maxWidth
        // As in the full bubble: at the end of the last line, or on its own
        // row under an HTML body.
        infoBelow: lightModel.rendering === "html"
        // Known before the info line is laid out: the text is laid out once.
        readonly property real reserve: infoBelow ? 0 : InfoLineMetrics.width(lightInfo.isEdited, lightInfo.isPinned,
                                                                              lightInfo.showStatus) + 8

        BubbleBox {
            radii: root.radii
            fill: root.own ? Theme.colors.slot12 : Theme.colors.slot11
        }
        // Made before the text, so the text knows the room to keep at once.
        ChatMessageInfoLine {
            id: lightInfo
            isEdited: root.message ? root.message.isEdited : false
            isPinned: root.message ? root.message.isPinned : false
            time: root.message ? root.message.time : new Date(NaN)
            status: root.message ? root.message.status : 1
            showStatus: root.own && (root.message ? root.message.showStatus : false)
            hasBeenRead: root.message ? root.message.hasBeenRead : false
        }
        Text {
            id: lightText
            objectName: "lightText"
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: root.itemContent.msgtype === "m.notice" ? Theme.colors.slot131 : Theme.colors.slot129
            linkColor: Theme.colors.slot126
            // Given by lightModel while the light drawing shows, made again
            // whenever the message's text is (an edit, a decryption).
        }
        // The pointer moving over the bubble brings the full one. A list
        // scrolled under a resting pointer brings none.
        HoverHandler {
            id: hover
            enabled: root.drawnLight
            property point entered
            onHoveredChanged: if (hovered) entered = point.scenePosition
            onPointChanged: {
                if (hovered && (Math.abs(point.scenePosition.x - entered.x) > 1
                                || Math.abs(point.scenePosition.y - entered.y) > 1))
                    root.reached = true
            }
        }
        TapHandler {
            enabled: root.drawnLight
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            gesturePolicy: TapHandler.WithinBounds
            onTapped: (eventPoint, button) => {
                const p = lightText.mapFromItem(light, eventPoint.position.x, eventPoint.position.y)
                const url = lightText.linkAt(p.x, p.y)
                if (button === Qt.RightButton && url.length === 0) {
                    root.openItemMenu(eventPoint.position.x, eventPoint.position.y, light)
                } else if (button === Qt.RightButton) {
                    const items = lightModel.linkMenuEntries().map(entry => ({
                        title: entry.title,
                        icon: entry.icon,
                        iconFamily: entry.iconFamily,
                        onPressed: function() {
                            lightModel.runLinkAction(entry.action, url)
                            MessageTextMenu.close()
                        }
                    }))
                    MessageTextMenu.open(items, light, eventPoint.position.x, eventPoint.position.y)
                } else if (url.length > 0) {
                    lightModel.openLink(url)
                }
                root.reached = true
            }
        }
    }

    Loader {
        id: full
        active: !root.drawnLight
        sourceComponent: MessageTextBubble {
            own: root.own
            markdown: root.markdown
            text: root.message ? root.message.body : ""
            content: root.itemContent
            eventId: root.message ? root.message.eventId : ""
            environment: root.environment
            time: root.message ? root.message.time : new Date(NaN)
            isEdited: root.message ? root.message.isEdited : false
            isPinned: root.message ? root.message.isPinned : false
            status: root.message ? root.message.status : 1
            showStatus: root.message ? root.message.showStatus : false
            hasBeenRead: root.message ? root.message.hasBeenRead : false
            joinedAbove: root.message ? root.message.sameSenderAbove : false
            joinedBelow: root.message ? root.message.sameSenderBelow : false
            ownOnLeft: root.message ? root.message.wide : false
            maxWidth: root.maxWidth
            replyPreview: root.replyPreview
            threadSummary: root.threadSummary
            // The item's menu opens only where the item allows it.
            onMessageMenuRequested: (x, y) => root.openItemMenu(x, y, this)
        }
    }
}
