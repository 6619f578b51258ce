import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Features.Chat.Message

// One message of the list: the jump highlight across the full width, and
// the bubble inset 16 px on both sides, 4 px below a message of the same
// sender and 24 px otherwise. Others' messages sit at the left edge; own
// messages at the right edge, or at the left too in the wide layout.
// The content bubble comes from `bubble`; without one the body shows as
// plain text.
Item {
    id: root

    property string eventId
    property QtObject jumpNotifier: null
    property bool isOther: true
    property bool wide: false
    property bool sameSenderAbove: false
    property bool sameSenderBelow: false
    property bool showsAvatars: false
    property bool firstOfRun: false
    property string senderName
    property string senderId
    property string avatarUrl
    property string body
    // The shown event's content, for the content bubbles.
    property var content: ({})
    // An own message's transaction id (the media cache's key for it).
    property string transactionId
    property date time
    property bool isEdited: false
    property bool isPinned: false
    property int status: 1 // 0 being sent, 1 sent, 2 failed
    property bool showStatus: true
    property bool hasBeenRead: false
    // The menu opens only where the rules allow it.
    property bool menuDisabled: false
    // The content bubble drawn for this message; none: the plain body.
    property Component bubble: null
    property string itemId
    // A pending item's facts (ChatMessagesListModel's "pending" role).
    property var pending: ({})
    // What the content bubbles look quoted messages and avatars up in.
    property ChatMessagesListModel listModel: null
    property string roomId
    // The quoted message and the thread summary, made by the bubble where
    // it has them; none: the bubble has no such part.
    property Component replyPreview: null
    property Component threadSummary: null
    // Why the file of this message did not open, shown in its bubble.
    property string fileNotice
    // The reactions row under the bubble (see ChatMessageReactionChips);
    // chips toggle the user's reaction only where reactions are enabled.
    property var reactionChips: []
    property bool reactionsEnabled: false
    // How wide the content bubble may be: 600 at most, less the side
    // spacer and the error mark.
    readonly property real bubbleMaxWidth: Math.min(600, width - 32) - 44
                                           - (errorMark.active ? errorMark.width + 8 : 0)

    signal menuRequested(real x, real y)
    // A tap on the quoted message: jump to it.
    signal replyTapped(string eventId)
    // A tap on the file of a pending message that has been sent.
    signal fileOpenRequested()
    signal senderTapped(string userId)
    signal reactionTapped(string key)

    // The item now shows another message (a list reuses its items): the
    // jump highlight and the bubble's state of the previous one go.
    function restart() {
        highlight.restart()
        if (bubbleSlot.item && bubbleSlot.item.reached !== undefined)
            bubbleSlot.item.reached = false
        if (bubbleSlot.item && bubbleSlot.item.reused)
            bubbleSlot.item.reused()
    }
    // The list put the item aside to show another message later: a bubble
    // that can may wait for that message before drawing anything.
    function pool() {
        if (bubbleSlot.item && bubbleSlot.item.pooled)
            bubbleSlot.item.pooled()
    }

    readonly property bool atLeft: isOther || wide
    readonly property int topInset: sameSenderAbove ? 4 : 24
    readonly property bool showsSenderLine: showsAvatars && firstOfRun && atLeft

    width: parent ? parent.width : 0
    implicitHeight: topInset + frame.height

    ChatMessageAnimatedBackground {
        id: highlight
        objectName: "highlight"
        anchors.fill: parent
        eventId: root.eventId
        notifier: root.jumpNotifier
        color: Theme.colors.slot10
    }

    Column {
        id: frame
        objectName: "bubbleFrame"
        y: root.topInset
        x: root.atLeft ? 16 : root.width - 16 - width
        width: Math.min(600, root.width - 32, Math.max(senderLine.visible ? senderLine.implicitWidth : 0,
                                                       bubbleRow.implicitWidth,
                                                       reactionsRow.item ? reactionsRow.item.width : 0))
        spacing: 9

        // Built the first time the item shows a sender line (most messages
        // carry none), then kept: a list reusing the item for other messages
        // only hides and shows it.
        Loader {
            id: senderLine
            objectName: "senderLine"
            property bool made: false
            active: root.showsSenderLine || made
            visible: root.showsSenderLine
            onLoaded: made = true
            sourceComponent: Row {
                spacing: 6
                MessageSenderAvatar {
                    size: 18
                    // No picture is fetched for a hidden line.
                    url: root.showsSenderLine ? root.avatarUrl : ""
                    name: root.senderName
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "senderName"
                    text: root.senderName
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyMedium.font
                    color: Theme.colors.slot2
                    anchors.verticalCenter: parent.verticalCenter
                }
                TapHandler {
                    cursorShape: Qt.PointingHandCursor
                    onTapped: root.senderTapped(root.senderId)
                }
            }
        }

        Row {
            id: bubbleRow
            spacing: 8
            // The content bubble: `bubble` when the conversation gives
            // one, else the body as plain text. A bubble reads what it
            // shows from `message` (this item) and keeps within
            // `message.bubbleMaxWidth`.
            Loader {
                id: bubbleSlot
                objectName: "bubble"
                // A bubble made here can take its message as it is made
                // (`message: parent.message`), so that its bindings are
                // evaluated once rather than again when it gets it.
                readonly property Item message: root
                sourceComponent: root.bubble ? root.bubble : plainBubble
                onLoaded: if ("message" in item && item.message !== root) item.message = root
            }
            Loader {
                id: errorMark
                objectName: "errorMark"
                active: !root.isOther && root.status === 2
                visible: active
                anchors.bottom: bubbleSlot.bottom
                sourceComponent: QueltIcon {
                    family: "AppIcons24"
                    codePoint: 59677
                    color: "#D92121"
                }
            }
        }

        // Made only for messages that have reactions.
        Loader {
            id: reactionsRow
            objectName: "reactions"
            active: root.reactionChips.length > 0
            visible: active
            anchors.right: root.atLeft ? undefined : parent.right
            sourceComponent: ChatMessageReactions {
                chips: root.reactionChips
                tappable: root.reactionsEnabled
                maxWidth: root.bubbleMaxWidth
                onTapped: key => root.reactionTapped(key)
            }
        }
    }

    Component {
        id: plainBubble
        Rectangle {
            width: Math.min(root.bubbleMaxWidth, Math.max(bodyText.implicitWidth, info.implicitWidth) + 24)
            height: bodyText.height + info.height + 20
            radius: 12
            color: root.isOther ? Theme.colors.slot21 : Theme.colors.slot24
            Text {
                id: bodyText
                objectName: "bodyText"
                x: 12; y: 8
                width: parent.width - 24
                text: root.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot1
            }
            ChatMessageInfoLine {
                id: info
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                isEdited: root.isEdited
                isPinned: root.isPinned
                time: root.time
                status: root.status
                showStatus: !root.isOther && root.showStatus
                hasBeenRead: root.hasBeenRead
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !root.menuDisabled
        onTapped: function(eventPoint) {
            root.menuRequested(eventPoint.position.x, eventPoint.position.y)
        }
    }
}
