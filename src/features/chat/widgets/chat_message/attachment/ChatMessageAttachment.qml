import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Chat.Message.Attachment

// The file row of an attachment message: the icon (or the event's image
// thumbnail with a download mark), which opens the file when tapped, then
// the title and the size line. A file the desktop would run is not opened:
// the row says so and offers "Save as..." instead. Failures are shown.
Item {
    id: root
    objectName: "attachmentFileRow"

    property var event: ({})
    // Room kept at the end of the size line for the message's info line.
    property real infoReserve: 0
    readonly property alias model: fileModel

    implicitWidth: 48 + 8 + Math.max(title.implicitWidth, size.implicitWidth + infoReserve, refusal.visible ? 200 : 0)
    implicitHeight: Math.max(48, column.implicitHeight)

    ChatMessageAttachmentFileModel {
        id: fileModel
        event: root.event
        property bool wasRefused: false
        onOpened: wasRefused = false
        onRefused: wasRefused = true
        onSaved: {
            wasRefused = false
            Popups.showSnackBar(root, Texts.chats_save_file_success)
        }
        onFailed: message => Popups.showErrorAlert(root, message, true)
    }

    Item {
        id: icon
        objectName: "attachmentOpen"
        width: 48
        height: 48
        ChatMessageAttachmentDocument {
            anchors.centerIn: parent
            visible: !fileModel.hasImageThumbnail
        }
        ChatMessageAttachmentImage {
            anchors.centerIn: parent
            visible: fileModel.hasImageThumbnail
            source: fileModel.thumbnailSource
            downloadMark: true
        }
        // While the file is fetched and handed over.
        Ui.CircularProgress {
            objectName: "attachmentBusy"
            anchors.centerIn: parent
            size: 44
            strokeWidth: 2
            color: Theme.colors.slot2
            visible: fileModel.busy
        }
        TapHandler {
            cursorShape: Qt.PointingHandCursor
            onTapped: fileModel.open()
        }
    }

    Column {
        id: column
        x: 56
        width: root.width - 56
        anchors.verticalCenter: root.verticalCenter
        spacing: 2
        Text {
            id: title
            objectName: "attachmentTitle"
            width: parent.width
            text: fileModel.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Theme.texts.bodyLarge.font
            color: Theme.colors.slot129
        }
        Text {
            id: size
            objectName: "attachmentSize"
            text: fileModel.sizeText
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        Text {
            id: refusal
            objectName: "attachmentRefused"
            visible: fileModel.wasRefused
            width: parent.width
            text: Texts.attachment_open_refused
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        Text {
            objectName: "attachmentSaveAs"
            visible: fileModel.wasRefused
            text: Texts.chat_download
            textFormat: Text.PlainText
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot126
            TapHandler {
                cursorShape: Qt.PointingHandCursor
                onTapped: fileModel.saveAs()
            }
        }
    }
}
