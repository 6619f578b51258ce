import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Accounts

// The coins page: the native coin, one row per enabled token (keyed
// "asset_" + root), then the button to the token list.
Column {
    id: root
    objectName: "walletEverCoins"
    // A WalletEverCoinsModel.
    property var coins: null
    property bool hidden: false
    signal tokenListRequested()

    spacing: 12

    Repeater {
        objectName: "walletEverCoinRows"
        model: root.coins
        WalletAccountCoin {
            objectName: model.rowKey
            width: root.width
            iconUri: model.icon
            symbol: model.symbol
            name: model.name
            tokenAmount: model.balance
            fiatAmount: model.fiat
            hidden: root.hidden
        }
    }
    Rectangle { width: root.width; height: 1; color: Theme.colors.slot145 }
    WalletAccountBodyButton {
        objectName: "walletEverTokenListButton"
        width: root.width
        label: Texts.wallet_add_coin
        onTapped: root.tokenListRequested()
    }
}
