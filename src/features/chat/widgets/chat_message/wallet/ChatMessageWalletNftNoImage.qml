import QtQuick
import Quelt.Core.Theme

// The box shown in place of an NFT's picture: its name, or "No Image".
Rectangle {
    id: root
    objectName: "nftNoImage"
    property string name
    // The height the text is centred in (the box may reach below it).
    property real textHeight: height
    implicitWidth: 158
    implicitHeight: 117
    color: Theme.colors.slot11
    Text {
        objectName: "nftNoImageText"
        x: 8
        y: (root.textHeight - height) / 2
        width: parent.width - 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
        text: root.name.length > 0 ? root.name : "No Image"
    }
}
