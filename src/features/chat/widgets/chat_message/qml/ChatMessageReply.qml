import QtQuick
import QtQuick as QQ
import Quelt.Core.Theme
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Utils

// The quoted message inside a bubble: the quoted sender's avatar and name
// and one or two lines of its text (an image shows no text), in an outlined
// box. With `canJump` a tap asks to jump to the quoted message.
//
// The quoted message is looked up through the list (`listModel`) by
// `replyEventId`; a pending message that still carries its own copy of the
// quoted event gives it as `given` instead ({replySenderId,
// replySenderName, replyBody, replyHasAttachment, replyIsImage}).
Item {
    id: root

    property ChatMessagesListModel listModel: null
    property string replyEventId
    property string replyingSenderId
    property string roomId
    property var given: null
    property bool canJump: false

    signal jumpRequested(string eventId)

    readonly property bool fromGiven: root.given !== null && root.given !== undefined
    readonly property string senderId: fromGiven ? given.replySenderId : lookup.senderId
    readonly property string senderName: fromGiven ? given.replySenderName : lookup.senderName
    readonly property string avatarUrl: fromGiven ? (listModel ? listModel.avatarThumbnail(senderId, 64) : "")
                                                  : lookup.avatarUrl
    readonly property bool showAvatar: fromGiven
        ? !(listModel && senderId === listModel.userId && replyingSenderId === senderId)
        : lookup.showAvatar
    readonly property string text: fromGiven ? given.replyBody : lookup.text
    readonly property bool hasAttachment: fromGiven ? given.replyHasAttachment : lookup.hasAttachment
    readonly property bool isImage: fromGiven ? given.replyIsImage : lookup.isImage
    readonly property string thumbnailUrl: fromGiven ? "" : lookup.thumbnailUrl

    // Natural widths only: the bubble sizes itself from them and then
    // gives the preview its width.
    implicitWidth: 16 + (hasAttachment ? 44 : 0)
                   + Math.max((showAvatar ? 20 : 0) + nameText.implicitWidth, isImage ? 0 : bodyText.implicitWidth)
    implicitHeight: box.implicitHeight

    FontMetrics {
        id: bodyMetrics
        font: Theme.texts.bodyMedium.font
    }

    ChatMessageReplyModel {
        id: lookup
        listModel: root.fromGiven ? null : root.listModel
        replyEventId: root.fromGiven ? "" : root.replyEventId
        replyingSenderId: root.replyingSenderId
        roomId: root.roomId
    }

    Rectangle {
        id: box
        objectName: "replyPreview"
        width: root.width
        height: implicitHeight
        implicitHeight: row.implicitHeight + 16
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Theme.colors.slot153

        Row {
            id: row
            x: 8
            y: 8
            width: box.width - 16
            spacing: 8

            // The attachment's mark: a picture for an image, a document
            // circle otherwise.
            Loader {
                objectName: "replyAttachment"
                active: root.hasAttachment
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: Rectangle {
                    width: 36
                    height: 36
                    radius: root.isImage ? 6 : 18
                    color: Theme.colors.slot26
                    clip: true
                    QueltIcon {
                        anchors.centerIn: parent
                        visible: thumbnail.status !== Image.Ready
                                 && !(encrypted.item && encrypted.item.status === Image.Ready)
                        family: "AppIcons24"
                        codePoint: root.isImage ? 59700 : 59690
                        size: 20
                    }
                    Image {
                        id: thumbnail
                        objectName: "replyThumbnail"
                        anchors.fill: parent
                        visible: status === Image.Ready
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        source: root.thumbnailUrl.length > 0 ? "image://quelt-media/" + encodeURIComponent(root.thumbnailUrl) : ""
                    }
                    // An encrypted picture has no address to ask for: its
                    // thumbnail comes decrypted through the attachments' own way.
                    QQ.Loader {
                        id: encrypted
                        anchors.fill: parent
                        active: !root.fromGiven && root.isImage && root.thumbnailUrl.length === 0
                                && Object.keys(lookup.encryptedImageEvent).length > 0
                        visible: item !== null && item.status === Image.Ready
                        source: "qrc:/qt/qml/Quelt/Features/Chat/Message/Attachment/ChatMessageReplyImageThumbnail.qml"
                        onLoaded: item.event = Qt.binding(() => lookup.encryptedImageEvent)
                    }
                }
            }

            Column {
                id: lines
                spacing: 4
                width: row.width - (root.hasAttachment ? 44 : 0)
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    spacing: 4
                    width: Math.min(implicitWidth, lines.width)
                    MessageSenderAvatar {
                        objectName: "replyAvatar"
                        visible: root.showAvatar
                        size: 16
                        url: root.avatarUrl
                        name: root.senderName
                        colorKey: root.senderId
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: nameText
                        objectName: "replySenderName"
                        width: Math.min(implicitWidth, lines.width - (root.showAvatar ? 20 : 0))
                        text: root.senderName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.texts.bodySmall.font
                        color: Theme.colors.slot2
                    }
                }
                Text {
                    id: bodyText
                    objectName: "replyText"
                    visible: !root.isImage
                    width: Math.min(implicitWidth, lines.width)
                    text: EmojiText.richText(root.text)
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    // At most two lines (rich text cannot elide).
                    height: Math.min(implicitHeight, Math.ceil(bodyMetrics.height * 2))
                    clip: true
                    font: Theme.texts.bodyMedium.font
                    color: Theme.colors.slot1
                }
            }
        }

        TapHandler {
            cursorShape: root.canJump ? Qt.PointingHandCursor : Qt.ArrowCursor
            // The jump goes by the reply id even when the quoted message
            // was not found; the list decides what it can reach.
            onTapped: if (root.canJump) root.jumpRequested(root.replyEventId)
        }
    }
}
