import QtQuick
import Quelt.Features.Wallet.Send

// Ether and the followed tokens with their balances; a tap chooses one and
// keeps amount and comment, the back action keeps the coin and forgets them.
WalletSendTokenListScreen {
    id: root
    objectName: "walletSendEthereumSelect"

    required property QtObject model

    rows: model.tokenRows
    rowName: row => "walletSendTokenRow_" + row.symbol
    onBack: () => root.model.backFromSelect()
    onChosen: row => root.model.chooseToken(row.index)
}
