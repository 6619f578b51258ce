import QtQuick
import Quelt.Ui as Kit
import Quelt.Core.Theme
import Quelt.Features.Wallet.Send

// The confirmation of an NFT transfer: network, reserved amount, the NFT
// with its small round picture, "~" blockchain fee and the recipient's
// whole address (selectable, with a copy button). Back
// returns to the NFT tab with this NFT chosen.
WalletSendDetailsPage {
    id: root
    objectName: "walletSendEverNftDetailsScreen"

    property var model: null
    readonly property var detailRows: model && model.props.rows ? model.props.rows : []
    readonly property var nft: model && model.props.nft ? model.props.nft : ({})

    title: model ? model.title : ""
    onBack: () => { if (root.model) root.model.back() }
    onConfirmed: password => { if (root.model) root.model.confirm(password) }

    Repeater {
        model: root.detailRows
        WalletSendDetailsItem {
            id: detail
            objectName: "detailsRow" + index
            width: parent ? parent.width : 0
            title: modelData.title
            value: modelData.value
            divider: index < root.detailRows.length - 1
            customValue: index === 2
            copyable: modelData.copyable === true

            Loader {
                active: detail.customValue
                width: detail.width
                sourceComponent: Row {
                    width: detail.width
                    spacing: 8
                    Item {
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        Kit.NftPicture {
                            objectName: "detailsNftPicture"
                            anchors.fill: parent
                            radius: 8
                            source: root.nft.source || ""
                        }
                    }
                    Text {
                        objectName: "detailsNftName"
                        width: detail.width - 24
                        text: detail.value
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.texts.titleMedium.font
                        color: Theme.texts.titleMedium.color
                    }
                }
            }
        }
    }
}
