import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Chat.Composer

// One built attachment: its thumbnail (or a file glyph with its extension),
// the remove button, and its size on a band along the bottom. A file over
// the 10 MiB limit carries the attention glyph and an alert-coloured band:
// the composer will not send it.
Rectangle {
    id: root
    objectName: "attachmentSelectedItem"

    // id, name, size, tooLarge, thumbnail, extensionLabel
    required property var file
    signal removeRequested()
    readonly property bool tooLarge: file.tooLarge === true
    readonly property bool hasThumbnail: file.hasThumbnail === true

    width: 96
    height: 96
    radius: 12
    color: Theme.colors.slot10
    clip: true

    EncodedImage {
        objectName: "attachmentSelectedImage"
        visible: root.hasThumbnail
        anchors.fill: parent
        fillMode: EncodedImage.Cover
        maxSide: 192
        bytes: root.hasThumbnail ? root.file.thumbnail : new ArrayBuffer(0)
    }
    Column {
        objectName: "attachmentSelectedFile"
        visible: !root.hasThumbnail
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        spacing: 4
        width: parent.width - 16
        AttachmentFileGlyph { anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            objectName: "attachmentSelectedExtension"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.file.extensionLabel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.texts.bodySmall.font
            color: Theme.texts.bodyLarge.color
        }
    }
    QueltIcon {
        objectName: "attachmentSelectedAttention"
        visible: root.tooLarge
        x: 6
        y: 6
        family: "AppIcons16"
        codePoint: 59649
        size: 16
        color: Theme.error
    }
    Rectangle {
        objectName: "attachmentSelectedRemove"
        anchors { top: parent.top; right: parent.right; margins: 4 }
        width: 24
        height: 24
        radius: 12
        color: "#99000000"
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons16"
            codePoint: 59655
            size: 16
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.removeRequested()
        }
    }
    Rectangle {
        objectName: "attachmentSelectedSizeBand"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 22
        color: root.tooLarge ? Theme.error : "#80000000"
        Text {
            anchors.centerIn: parent
            text: root.file.size
            font: Theme.texts.bodySmall.font
            color: "white"
        }
    }
}
