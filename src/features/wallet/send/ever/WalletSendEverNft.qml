import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Send

// The NFT form of the send popup: the chosen NFT and "Continue".
Item {
    id: root
    objectName: "walletSendEverNft"

    property var model: null
    property var props: ({})
    readonly property bool loading: props.loading === true
    readonly property var nft: props.nft !== undefined ? props.nft : null

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        WalletSendNftSelectorField {
            objectName: "walletSendNftField"
            width: parent.width
            nft: root.nft
            onTapped: if (!root.loading && root.model) root.model.openNftCollections()
        }
        Text {
            objectName: "walletSendNftError"
            visible: (root.props.error || "").length > 0
            width: parent.width
            topPadding: 8
            text: root.props.error || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.error
        }
        Item { width: 1; height: 24 }
        Kit.ButtonPrimary {
            objectName: "walletSendNftContinue"
            width: parent.width
            title: Texts.continue_word
            isDisabled: root.loading || root.nft === null
            onPressed: if (!isDisabled && root.model) root.model.sendNft()
        }
    }
    Kit.CircularProgress {
        objectName: "walletSendNftLoading"
        visible: root.loading
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
