import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui
import Quelt.Features.Wallet.Accounts

// The NFT page: one row per collection while loading or when there are
// some; after a failed load the error state (a failed read is not an empty
// wallet); otherwise the empty state. Reload below either.
Column {
    id: root
    objectName: "walletEverNft"
    // The NFT state holder: isLoading, hasError, collections, reload().
    property var nfts: null
    readonly property bool loading: nfts ? nfts.isLoading : false
    readonly property var collections: nfts ? nfts.collections : []
    readonly property bool failed: nfts ? nfts.hasError : false

    spacing: 12

    // Pictures come through the coin icon rules: https only, no
    // credentials, drawings without scripts or outside files.
    function viewOf(collection) {
        const items = collection.items || []
        return {
            name: collection.name || "",
            source: WalletCoinIcons.imageSource(collection.source || "", ""),
            nfts: items.map(nft => ({ name: nft.name || "", source: WalletCoinIcons.imageSource(nft.source || "", "") }))
        }
    }

    Component.onCompleted: {
        if (nfts && nfts.hasError)
            nfts.reload()
    }

    Repeater {
        objectName: "walletEverNftRows"
        model: root.loading || root.collections.length > 0 ? root.collections : []
        WalletAccountNftListItem {
            objectName: "walletEverNftRow_" + index
            width: root.width
            collection: root.viewOf(modelData)
        }
    }
    Column {
        objectName: "walletEverNftEmpty"
        width: root.width
        visible: !root.loading && root.collections.length === 0
        spacing: 8
        readonly property bool error: root.failed
        topPadding: 12
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 56
            sourceSize: Qt.size(56, 56)
            visible: !parent.error
            source: "qrc:/qt/qml/Quelt/Features/Wallet/Accounts/assets/images/quelt/sad.svg"
        }
        Text {
            objectName: "walletEverNftEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: parent.error ? Texts.common_error_title : Texts.wallet_nft_empty_title
            textFormat: Text.PlainText
            font: Theme.texts.titleMedium.font
            color: Theme.colors.slot129
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: parent.error ? Texts.common_error_description : Texts.wallet_nft_empty_description
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }
    Rectangle { width: root.width; height: 1; color: Theme.colors.slot145 }
    WalletAccountBodyButton {
        objectName: "walletEverNftReload"
        width: root.width
        label: root.loading ? Texts.loading : Texts.wallet_nft_reload
        disabled: root.loading
        onTapped: {
            if (root.nfts)
                root.nfts.reload()
        }
    }
}
