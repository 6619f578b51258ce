import QtQuick
import Quelt.Features.Wallet.Send

// An NFT's picture from chain metadata, cut to rounded corners and covering
// its area. Only https addresses are fetched; anything else stays empty and
// `ready` stays false so the caller shows its own placeholder.
Item {
    id: root

    property string source
    property real radius: 0
    readonly property bool ready: image.status === Image.Ready
    readonly property bool failed: !WalletSendRules.isFetchablePicture(source) || image.status === Image.Error

    Image {
        id: image
        visible: false
        asynchronous: true
        cache: true
        // Big enough for the largest tile on a dense screen; larger pictures
        // are decoded scaled down.
        sourceSize: Qt.size(512, 512)
        source: WalletSendRules.isFetchablePicture(root.source) ? root.source : ""
    }
    Canvas {
        id: canvas
        anchors.fill: parent
        visible: root.ready
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: image
            function onStatusChanged() { canvas.requestPaint() }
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
            ctx.roundedRect(0, 0, width, height, root.radius, root.radius)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(image, (w - sw) / 2, (h - sh) / 2, sw, sh, 0, 0, width, height)
        }
    }
}
