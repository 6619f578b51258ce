import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// One NFT of a collection page: its picture (or "No image") over its name.
Rectangle {
    id: root
    property var nft: ({})

    color: "transparent"
    radius: 20
    border.width: 1
    border.color: Theme.colors.slot145

    Item {
        id: pictureArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: nameText.top
        anchors.bottomMargin: 12
        Image {
            id: image
            objectName: "nftImage"
            anchors.fill: parent
            source: root.nft && root.nft.source ? root.nft.source : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: false
        }
        // The picture cut to rounded corners, covering its area.
        Canvas {
            id: rounded
            objectName: "nftPicture"
            anchors.fill: parent
            visible: image.status === Image.Ready
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: image
                function onStatusChanged() { rounded.requestPaint() }
            }
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (image.status !== Image.Ready || width <= 0 || height <= 0)
                    return
                const w = image.implicitWidth
                const h = image.implicitHeight
                if (w <= 0 || h <= 0)
                    return
                const scale = Math.max(width / w, height / h)
                const sw = width / scale
                const sh = height / scale
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, 16, 16)
                ctx.closePath()
                ctx.clip()
                ctx.drawImage(image, (w - sw) / 2, (h - sh) / 2, sw, sh, 0, 0, width, height)
            }
        }
        Text {
            objectName: "nftNoImage"
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            text: Texts.wallet_nft_no_image
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }
    Text {
        id: nameText
        objectName: "nftName"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 12
        text: root.nft && root.nft.name ? root.nft.name : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodySmall.font
        color: Theme.colors.slot129
    }
}
