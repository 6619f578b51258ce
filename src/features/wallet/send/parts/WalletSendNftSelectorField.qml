import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui

// The NFT of a transfer: a placeholder until one is chosen, then its round
// picture and its name (its address when it has none). A picture that does
// not load gives a circle coloured from the name with the name's initial.
WalletSendFieldBox {
    id: root
    objectName: "walletSendNftSelectorField"

    // {source, address, name} or null.
    property var nft: null
    readonly property bool hasNft: nft !== null && nft !== undefined
    readonly property string nftName: hasNft && nft.name ? String(nft.name) : ""
    readonly property string caption: nftName.length > 0 ? nftName : hasNft ? String(nft.address || "") : ""

    label: Texts.wallet_send_nft_field_title
    tappable: true

    Text {
        objectName: "nftPlaceholder"
        visible: !root.hasNft
        anchors.left: parent.left
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: Texts.wallet_send_nft_field_placeholder
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot131
    }
    Item {
        id: avatar
        visible: root.hasNft
        width: 32
        height: 32
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            objectName: "nftFallback"
            anchors.fill: parent
            radius: 16
            visible: !picture.ready
            color: Avatars.color(root.nftName.length > 0 ? root.nftName : "N")
            Text {
                objectName: "nftInitial"
                anchors.centerIn: parent
                text: root.nftName.length > 0 ? root.nftName.charAt(0).toUpperCase() : ""
                textFormat: Text.PlainText
                font: Theme.texts.titleSmall.font
                color: Theme.colors.slot130
            }
        }
        NftPicture {
            id: picture
            objectName: "nftPicture"
            anchors.fill: parent
            radius: 16
            source: root.hasNft && root.nft.source ? String(root.nft.source) : ""
        }
    }
    Text {
        objectName: "nftCaption"
        visible: root.hasNft
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.caption
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    QueltIcon {
        id: chevron
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        family: "QueltIcons16"; codePoint: 59487; size: 16; color: Theme.colors.slot131
    }
}
