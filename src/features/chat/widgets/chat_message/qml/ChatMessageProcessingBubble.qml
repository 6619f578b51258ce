import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Utils
import Quelt.Features.Chat.MessageText
import Quelt.Features.Chat.Message.Attachment

// The content bubble of one of the user's pending messages, filled from the
// item (`message`, a ChatMessageItem whose `pending` holds the facts of
// ChatMessagesListModel's "pending" role). Before the echo it shows only
// what the pending item carries: its text with its emojis, its file, the
// quoted message, the time and the sending mark, which shows whatever the
// list's status option says. Once complete it follows the event: the mark
// obeys the option, the quoted message can be jumped to, the file opens on
// a tap and the thread summary appears.
Item {
    id: root

    property Item message: null
    // The list's message-text environment: a sent text draws through the
    // message text view (links, selection, menus).
    property QtObject environment: null

    readonly property var facts: message && message.pending ? message.pending : ({})
    readonly property bool complete: facts.complete === true
    readonly property string kind: facts.kind ? facts.kind : "regular"
    readonly property bool wide: message ? message.wide : false
    readonly property real maxWidth: message && message.bubbleMaxWidth !== undefined ? message.bubbleMaxWidth : 556
    readonly property var radii: ChatMessageProcessingRules.corners(kind, wide,
                                                                    message ? message.sameSenderAbove : false,
                                                                    message ? message.sameSenderBelow : false)
    readonly property bool hasReply: facts.replyEventId !== undefined && facts.replyEventId.length > 0
    readonly property bool hasThread: complete && message !== null && message.threadSummary !== null
    readonly property bool hasFile: facts.hasFile === true
    readonly property bool isImage: kind === "image" && hasFile
    // The marks sit at the end of the text when nothing follows it.
    readonly property bool infoInBody: kind !== "markdown" && !hasReply && !hasThread
    // Once sent, a regular text is the event's, drawn as every message text;
    // markdown is drawn by the markdown view from the start.
    readonly property bool liveText: (complete && kind === "regular" || kind === "markdown") && !hasFile

    implicitWidth: kind === "markdown" ? maxWidth
                                       : Math.min(maxWidth, 24 + Math.max(body.implicitWidth,
                                                                          replyLoader.item ? replyLoader.item.implicitWidth : 0,
                                                                          threadLoader.item ? threadLoader.item.implicitWidth : 0,
                                                                          infoRow.visible ? infoRow.implicitWidth : 0,
                                                                          failure.visible ? failure.implicitWidth : 0))
    implicitHeight: column.height + 20

    // A secondary tap on the text opens the item's menu where it has one.
    function openMenu(x, y, from) {
        if (!root.message || root.message.menuDisabled)
            return
        const p = from.mapToItem(root.message, x, y)
        root.message.menuRequested(p.x, p.y)
    }
    width: implicitWidth
    height: implicitHeight

    // The own-message box: 16-px corners, 8 where the run continues. A
    // see-through fill is laid over the page colour first, so the corner
    // squares over the box show one even colour.
    readonly property color fill: Theme.colors.slot12.a < 1 ? Qt.tint(Theme.colors.bgPage, Theme.colors.slot12)
                                                           : Theme.colors.slot12
    Item {
        anchors.fill: parent
        Rectangle {
            objectName: "pendingBox"
            anchors.fill: parent
            radius: 16
            color: root.fill
        }
        Repeater {
            model: 4
            Rectangle {
                required property int index
                visible: root.radii[index] !== 16
                width: 16
                height: 16
                x: index % 2 === 0 ? 0 : parent.width - 16
                y: index < 2 ? 0 : parent.height - 16
                radius: root.radii[index]
                color: root.fill
            }
        }
    }

    Component {
        id: info
        ChatMessageInfoLine {
            objectName: "pendingInfo"
            isEdited: root.facts.isEdited === true
            isPinned: root.complete && root.message ? root.message.isPinned : false
            time: root.facts.time ? root.facts.time : new Date(NaN)
            status: root.facts.status !== undefined ? root.facts.status : 0
            // Until the echo arrives the mark always shows.
            showStatus: root.facts.alwaysShowStatus === true || (root.message ? root.message.showStatus : false)
            hasBeenRead: root.facts.hasBeenRead === true
        }
    }

    Column {
        id: column
        x: 12
        y: 8
        width: root.width - 24
        spacing: 8

        Item {
            id: body
            width: column.width
            implicitWidth: Math.min(root.maxWidth - 24, root.isImage ? imageBody.width
                                                       : (root.hasFile ? fileBody.implicitWidth
                                                                       : (root.liveText ? (liveBody.item ? liveBody.item.implicitWidth : 0)
                                                                                        : textBody.implicitWidth)))
            height: root.isImage ? imageBody.height
                                 : (root.hasFile ? fileBody.height
                                                 : (root.liveText ? (liveBody.item ? liveBody.item.height : 0) : textBody.height))

            Loader {
                id: liveBody
                objectName: "pendingLiveText"
                active: root.liveText
                width: parent.width
                sourceComponent: root.kind === "markdown" ? markdownText : regularText
            }
            Component {
                id: regularText
                ChatMessageText {
                    text: root.facts.text ? root.facts.text : ""
                    content: root.message ? root.message.content : ({})
                    eventId: root.facts.eventId ? root.facts.eventId : ""
                    environment: root.environment
                    coverColor: root.fill
                    infoLine: root.infoInBody ? info : null
                    onMessageMenuRequested: (x, y) => root.openMenu(x, y, this)
                }
            }
            Component {
                id: markdownText
                ChatMessageTextMd {
                    text: root.facts.text ? root.facts.text : ""
                    eventId: root.facts.eventId ? root.facts.eventId : ""
                    environment: root.environment
                    coverColor: root.fill
                    onMessageMenuRequested: (x, y) => root.openMenu(x, y, this)
                }
            }

            // An image: the picture the pending item carries (its thumbnail,
            // else the file), at most 300 px high, fading in once decoded;
            // undecodable bytes show the error placeholder instead.
            Item {
                id: imageBody
                objectName: "pendingImage"
                visible: root.isImage
                readonly property real natural: picture.sourceSize.width > 0 ? picture.sourceSize.width : 200
                readonly property real ratio: picture.sourceSize.width > 0 ? picture.sourceSize.height / picture.sourceSize.width : 0.75
                width: root.isImage ? Math.min(root.maxWidth - 24, natural) : 0
                height: root.isImage ? Math.min(300, width * ratio) : 0
                // Once the server has the message, the stored picture takes
                // over as soon as the media cache has it; until then, and if
                // it never comes, the local one stays.
                readonly property bool storedShown: stored.item !== null && stored.item.shown
                Loader {
                    id: stored
                    objectName: "pendingStoredImage"
                    active: root.isImage && root.complete && root.facts.status === 1
                    anchors.fill: parent
                    z: 1
                    sourceComponent: ChatMessageAttachmentImageFullSize {
                        event: ({ eventId: root.facts.eventId, transactionId: root.facts.transactionId,
                                  sender: root.message ? root.message.senderId : "",
                                  content: root.message ? root.message.content : ({}),
                                  time: root.message ? root.message.time : new Date(NaN) })
                        isSelf: true
                        leftAligned: root.wide
                        canOpen: false
                        maxWidth: imageBody.width
                        opacity: shown ? 1 : 0
                    }
                }
                Image {
                    id: picture
                    objectName: "pendingPicture"
                    visible: !imageBody.storedShown
                    anchors.fill: parent
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    clip: true
                    source: root.isImage && root.message && root.message.listModel
                            ? root.message.listModel.pendingImageSource(root.message.itemId) : ""
                    opacity: status === Image.Ready ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                }
                Rectangle {
                    objectName: "pendingImageError"
                    visible: !imageBody.storedShown
                             && (picture.status === Image.Error || (root.isImage && picture.source.toString().length === 0))
                    anchors.fill: parent
                    radius: 10
                    color: Theme.colors.slot26
                    QueltIcon {
                        anchors.centerIn: parent
                        family: "AppIcons24"
                        codePoint: 59677
                        color: Theme.colors.slot131
                    }
                }
            }
            // The marks lie over the picture's corner on a see-through chip.
            Rectangle {
                visible: root.isImage && root.infoInBody && bodyInfo.item !== null
                anchors.fill: bodyInfo
                anchors.margins: -4
                radius: 8
                color: "#66000000"
            }

            // The text, with room kept at the end of its last line for the
            // marks laid over it.
            Text {
                id: textBody
                objectName: "pendingText"
                visible: !root.hasFile && !root.liveText
                width: parent.width
                readonly property real reserve: root.infoInBody && bodyInfo.item ? bodyInfo.item.implicitWidth + 8 : 0
                text: root.kind === "markdown" ? (root.facts.text ? root.facts.text : "")
                                               : EmojiText.richText(root.facts.text ? root.facts.text : "")
                      + (reserve > 0 ? "<span style=\"white-space:pre\">" + "&nbsp;".repeat(Math.ceil(reserve / spaceMetrics.advanceWidth)) + "</span>" : "")
                textFormat: root.kind === "markdown" ? Text.MarkdownText : Text.RichText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot1
                TextMetrics {
                    id: spaceMetrics
                    font: Theme.texts.bodyLarge.font
                    text: "\u00a0"
                }
            }

            // A file: its document picture, name and size. A tap on the
            // picture opens the file once the message is sent.
            Row {
                id: fileBody
                objectName: "pendingFile"
                visible: root.hasFile && !root.isImage
                spacing: 8
                readonly property real reserve: root.infoInBody && bodyInfo.item ? bodyInfo.item.implicitWidth + 8 : 0
                Rectangle {
                    objectName: "pendingFilePicture"
                    width: 40
                    height: 40
                    radius: 20
                    color: Theme.colors.slot26
                    QueltIcon {
                        anchors.centerIn: parent
                        family: "AppIcons24"
                        codePoint: 59690
                    }
                    TapHandler {
                        enabled: root.complete
                        cursorShape: root.complete ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onTapped: if (root.message) root.message.fileOpenRequested()
                    }
                }
                Column {
                    spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "pendingFileName"
                        width: Math.min(implicitWidth, root.maxWidth - 24 - 48)
                        text: root.facts.fileName ? root.facts.fileName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: Theme.texts.bodyLarge.font
                        color: Theme.colors.slot1
                    }
                    Text {
                        objectName: "pendingFileSize"
                        rightPadding: fileBody.reserve
                        text: ChatMessageProcessingRules.sizeText(root.facts.fileSize ? root.facts.fileSize : 0)
                        textFormat: Text.PlainText
                        font: Theme.texts.bodyMedium.font
                        color: Theme.colors.slot131
                    }
                    // What became of opening the file, when it did not open.
                    Text {
                        objectName: "pendingFileNotice"
                        visible: root.message !== null && root.message.fileNotice.length > 0
                        width: Math.min(implicitWidth, root.maxWidth - 24 - 48)
                        text: root.message ? root.message.fileNotice : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.texts.bodySmall.font
                        color: Theme.colors.slot54
                    }
                }
            }

            Loader {
                id: bodyInfo
                active: root.infoInBody && !root.liveText
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: root.isImage ? 8 : 0
                sourceComponent: info
            }
        }

        Loader {
            id: replyLoader
            active: root.hasReply
            visible: active
            width: column.width
            sourceComponent: ChatMessageReply {
                listModel: root.message ? root.message.listModel : null
                replyEventId: root.facts.replyEventId
                replyingSenderId: root.message ? root.message.senderId : ""
                roomId: root.message ? root.message.roomId : ""
                // Before the echo the pending item's own copy of the quoted
                // message is shown and nothing can be jumped to.
                given: root.complete ? null : root.facts
                canJump: root.complete
                onJumpRequested: function(eventId) { if (root.message) root.message.replyTapped(eventId) }
            }
        }
        Loader {
            id: threadLoader
            active: root.hasThread
            visible: active
            width: column.width
            sourceComponent: root.message ? root.message.threadSummary : null
        }
        // Why the server refused the message, in words; its menu offers
        // sending it again, copying and removing it.
        Text {
            id: failure
            objectName: "pendingFailure"
            visible: text.length > 0
            width: Math.min(implicitWidth, column.width)
            text: root.facts.failureText ? root.facts.failureText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot54
        }
        Item {
            id: infoRow
            visible: !root.infoInBody
            width: column.width
            implicitWidth: rowInfo.item ? rowInfo.item.implicitWidth : 0
            height: rowInfo.item ? rowInfo.item.height : 0
            Loader {
                id: rowInfo
                active: infoRow.visible
                anchors.right: parent.right
                sourceComponent: info
            }
        }
    }
}
