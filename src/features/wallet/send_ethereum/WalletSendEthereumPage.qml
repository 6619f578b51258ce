import QtQuick
import Quelt.Features.Wallet.Entry as Entry
import Quelt.Features.Wallet.Send

// The Ethereum send popup: the shared flow page with the Ethereum form,
// token list and details. `askPassword(item)` asks for the wallet password
// and answers a promise-like object with `then(password => …)`.
WalletSendFlowPage {
    id: root
    objectName: "walletSendEthereumPage"

    property var askPassword: item => Entry.WalletEntry.walletAuthRequest(item, { navigatorPopup: true })

    formScreen: Component { WalletSendEthereumInitScreen { model: root.model } }
    selectScreen: Component { WalletSendEthereumSelectTokenScreen { model: root.model } }
    detailsScreen: Component { WalletSendEthereumDetailsScreen { model: root.model; askPassword: root.askPassword } }
}
