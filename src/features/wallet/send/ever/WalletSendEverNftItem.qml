import QtQuick
import Quelt.Ui as Kit
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Send

// One tile of the NFT grids: the picture covering the free height with
// rounded corners ("No image" when it cannot be loaded) over the name.
Rectangle {
    id: root

    property string source
    property string name

    signal tapped()

    color: "transparent"
    radius: 20
    border.width: 1
    border.color: Theme.colors.slot145

    Item {
        id: pictureArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: caption.top
        anchors.margins: 4
        anchors.bottomMargin: 8
        Kit.NftPicture {
            id: picture
            objectName: "tilePicture"
            anchors.fill: parent
            radius: 16
            source: root.source
        }
        Text {
            objectName: "tileNoImage"
            anchors.centerIn: parent
            visible: !picture.ready
            text: Texts.wallet_nft_no_image
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }
    Text {
        id: caption
        objectName: "tileName"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 10
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodySmall.font
        color: Theme.colors.slot129
    }
    MouseArea {
        objectName: "tileTap"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
