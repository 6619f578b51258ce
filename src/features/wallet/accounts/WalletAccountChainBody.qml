import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Texts

// The body of an Ethereum or Tron account: the address card, then the
// information box with the coin and the followed tokens, and the button to
// the token list. Shows only what the provider holds.
Item {
    id: root
    // A ChainAccountProvider.
    property var provider: null
    property string coinName
    property string coinSymbol
    // Amounts read "*****" while set.
    property bool hidden: false
    // function(message, text): copies the text and tells the user.
    property var copyAction: null
    // The token list page (a Component taking `provider`).
    property Component tokenListPage: null

    readonly property bool hasAddress: provider !== null && provider.hasAddress
    readonly property var tokenRows: provider ? provider.tokenRows : []

    implicitHeight: column.implicitHeight

    function openTokenList() {
        return Popups.pushPopup(root, root.tokenListPage, { properties: { provider: root.provider } })
    }

    Column {
        id: column
        width: parent.width
        spacing: 8

        WalletAccountProperty {
            objectName: "walletAddressCard"
            width: parent.width
            visible: root.hasAddress
            label: Texts.wallet_menu_address
            value: root.provider ? root.provider.ellipseAddress : ""
            onCopyTapped: {
                if (root.copyAction)
                    root.copyAction(Texts.wallet_address_copied, root.provider.address)
            }
        }
        WalletAccountInfoBox {
            objectName: "walletInfoBox"
            width: parent.width
            tabs: [{ tab: "coins", count: root.tokenRows.length + 1 }]
            Column {
                width: parent.width
                spacing: 12
                WalletAccountCoin {
                    objectName: "walletCoinRow"
                    width: parent.width
                    name: root.coinName
                    symbol: root.coinSymbol
                    iconUri: root.provider ? root.provider.coinIconUrl : ""
                    tokenAmount: root.provider ? root.provider.balanceStr : undefined
                    hidden: root.hidden
                }
                Repeater {
                    objectName: "walletTokenRows"
                    model: root.tokenRows
                    WalletAccountToken {
                        objectName: "walletTokenRow_" + modelData.symbol
                        width: parent.width
                        name: modelData.name
                        amount: modelData.balance
                        symbol: modelData.symbol
                        iconUrl: modelData.iconUrl
                        hidden: root.hidden
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.colors.slot145 }
                WalletAccountBodyButton {
                    objectName: "walletTokenListButton"
                    width: parent.width
                    label: Texts.wallet_add_coin
                    onTapped: root.openTokenList()
                }
            }
        }
    }
}
