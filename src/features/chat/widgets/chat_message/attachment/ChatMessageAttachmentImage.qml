import QtQuick
import Quelt.Core.Theme

// A 30 px thumbnail with rounded corners (cover fit); the file icon stands
// in while there is none or it does not decode. With `downloadMark` a
// filled circle with a downward arrow sits over it.
Item {
    id: root
    property string source
    property bool downloadMark: false
    width: 30
    height: 30

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colors.slot11
        clip: true
        Image {
            id: picture
            objectName: "attachmentSmallThumbnail"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: root.source
            visible: status === Image.Ready
        }
    }
    ChatMessageAttachmentDocument {
        anchors.centerIn: parent
        small: true
        visible: picture.status !== Image.Ready
        scale: 30 / 32
    }
    Rectangle {
        visible: root.downloadMark
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 10
        color: "#99000000"
        QueltIcon {
            anchors.centerIn: parent
            family: "QueltIcons24"
            codePoint: 0xE870
            size: 16
            color: "#FFFFFF"
        }
    }
}
