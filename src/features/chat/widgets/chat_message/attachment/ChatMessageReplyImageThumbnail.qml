import QtQuick
import Quelt.Features.Chat.Message.Attachment

// The thumbnail of a quoted encrypted picture, fetched and decrypted as the
// picture's own bubble does (the media cache's memory first). Loaded by the
// reply preview by its file's address, which keeps the message module free
// of the attachment module it sits under.
Image {
    id: root
    objectName: "replyEncryptedThumbnail"

    property var event: ({})

    asynchronous: true
    fillMode: Image.PreserveAspectCrop
    sourceSize: Qt.size(72, 72)
    source: picture.source

    ChatMessageAttachmentImageModel {
        id: picture
        event: root.event
    }
}
