import QtQuick
import QtQuick.Window
import Quelt.Features.Wallet.Entry

// The account's NFT collections in two columns; back returns to the NFT
// tab with no NFT chosen.
WalletPopup {
    id: root
    objectName: "walletSendNftCollectionsScreen"

    property var model: null
    readonly property var items: model && model.props.items ? model.props.items : []

    title: model && model.props.title ? model.props.title : ""
    onBack: () => { if (root.model) root.model.back() }

    WalletSendEverNftGrid {
        x: -12
        width: parent.width + 24
        id: grid
        // All rows when they fit, else what the popup has room for.
        readonly property real rowsHeight: Math.ceil(root.items.length / 2) * cellHeight + topMargin + bottomMargin
        height: Math.max(0, Math.min(rowsHeight,
                                     (root.wide ? root.Window.height - 120 : root.height) - root.padTop))
        items: root.items
        onChosen: index => root.model.chooseTile(index)
    }
}
