import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit
import Quelt.Features.Chat.Message.Wallet

// An NFT's picture at the given width, at least 158 by 117 and at most 300
// high, cropped to fill, with rounded top corners; a spinner box while it
// loads, the no-picture box when there is none or it does not load.
Item {
    id: root
    objectName: "nftImage"

    property string source
    property string name
    property real boxWidth: 158
    property real topRadius: 16

    readonly property string status: picture.status
    implicitWidth: Math.max(158, boxWidth)
    implicitHeight: picture.status === "ready" && picture.aspect > 0
                    ? Math.max(117, Math.min(300, implicitWidth / picture.aspect)) : 117
    clip: true

    Kit.NftPicture {
        id: picture
        objectName: "nftPicture"
        anchors.fill: parent
        source: root.source
        topRadius: root.topRadius
        visible: status === "ready"
    }
    // The boxes reach below the clip, so only their top corners round.
    Rectangle {
        objectName: "nftLoading"
        width: parent.width
        height: parent.height + root.topRadius
        radius: root.topRadius
        visible: picture.status === "loading"
        color: Theme.colors.slot11
        Rectangle {
            id: spinner
            x: (parent.width - width) / 2
            y: (root.height - height) / 2
            width: 28
            height: 28
            radius: 14
            color: "transparent"
            border.width: 3
            border.color: Theme.colors.slot126
            RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: spinner.visible }
            Rectangle { width: 8; height: 8; radius: 4; color: Theme.colors.slot11; x: 10; y: -2 }
        }
    }
    ChatMessageWalletNftNoImage {
        width: parent.width
        height: parent.height + root.topRadius
        radius: root.topRadius
        textHeight: root.height
        visible: picture.status === "none" || picture.status === "failed"
        name: root.name
    }
}
