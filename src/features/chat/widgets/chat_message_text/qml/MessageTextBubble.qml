import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText

// The box of a text message: the text (regular or markdown), then the reply
// preview, the thread summary and the reactions row when the message has
// them, and the info line drawn exactly once: inside the text when there is
// nothing else, at the end of the reactions row, or on its own last row.
// The four bubbles of the message list set `own` and `markdown`. The parts
// are made and placed by MessageTextBubbleLayout, each only when present.
MessageTextBubbleLayout {
    id: root

    property bool own: false
    property bool markdown: false
    // The text the plain drawing shows (the localized body) and the event.
    property string text
    property var content: ({})
    property string eventId
    property MessageTextEnvironment environment: null

    property bool isEdited: false
    property bool isPinned: false
    property date time
    property int status: 1
    property bool showStatus: false
    property bool hasBeenRead: false
    // The message list shows the marks; the pinned list does not.
    property bool marksShown: true
    property bool joinedAbove: false
    property bool joinedBelow: false
    property bool ownOnLeft: false

    // Parts drawn by the views of their own: null when absent.
    property Component replyPreview: null
    property bool hasTimeline: true
    property Component threadSummary: null
    property Component reactionsRow: null

    // Positions in this bubble.
    signal showMenuRequested(var items, real x, real y)
    signal hideMenuRequested()
    signal messageMenuRequested(real x, real y)
    signal overlayBlockChanged(bool blocked)

    readonly property string replyEventId: MessageBubbleRules.replyEventId(root.content, root.own && !root.markdown)
    readonly property bool hasReply: replyEventId.length > 0 && hasTimeline && replyPreview !== null
    readonly property bool hasThread: threadSummary !== null
    readonly property bool hasReactions: reactionsRow !== null
    readonly property var radii: MessageBubbleRules.corners(own, markdown, ownOnLeft, joinedAbove, joinedBelow)
    readonly property color fill: own ? Theme.colors.slot12 : Theme.colors.slot11
    // A notice (mostly from bots) reads in the quieter secondary colour.
    readonly property color textColor: content && content.msgtype === "m.notice" ? Theme.colors.slot131
                                                                                 : Theme.colors.slot129

    fillsMaxWidth: markdown && !own
    // The info line inside the text only for regular bubbles with nothing
    // under the text.
    infoInText: !markdown && !hasReply && !hasThread && !hasReactions
    textPart: root.markdown ? mdText : regularText
    replyPart: root.hasReply ? root.replyPreview : null
    threadPart: root.threadSummary
    reactionsPart: root.reactionsRow
    infoPart: info

    Component {
        id: info
        ChatMessageInfoLine {
            objectName: "bubbleInfo"
            isEdited: (root.marksShown || (root.markdown && !root.own)) && root.isEdited
            isPinned: (root.marksShown || (root.markdown && !root.own)) && root.isPinned
            time: root.time
            status: root.status
            showStatus: root.own && root.showStatus
            hasBeenRead: root.hasBeenRead
        }
    }

    // The box: 16-px corners, 8 on the sender's side of a run. A box with
    // a sharper corner is drawn as one path, so a see-through fill is even
    // everywhere; the usual all-round box is a plain rectangle.
    BubbleBox {
        anchors.fill: parent
        radii: root.radii
        fill: root.fill
    }

    Component {
        id: regularText
        ChatMessageText {
            text: root.text
            content: root.content
            eventId: root.eventId
            environment: root.environment
            coverColor: root.fill
            textColor: root.textColor
            infoLine: root.infoInText ? info : null
            onShowMenuRequested: (items, x, y) => {
                const p = mapToItem(root, x, y)
                root.showMenuRequested(items, p.x, p.y)
            }
            onHideMenuRequested: root.hideMenuRequested()
            onMessageMenuRequested: (x, y) => {
                const p = mapToItem(root, x, y)
                root.messageMenuRequested(p.x, p.y)
            }
            onOverlayBlockChanged: blocked => root.overlayBlockChanged(blocked)
        }
    }
    Component {
        id: mdText
        ChatMessageTextMd {
            text: root.text
            eventId: root.eventId
            environment: root.environment
            coverColor: root.fill
            onMessageMenuRequested: (x, y) => {
                const p = mapToItem(root, x, y)
                root.messageMenuRequested(p.x, p.y)
            }
        }
    }
}
