import QtQuick
import Quelt.Texts
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// Ether and the followed tokens with their balances; a tap chooses one and
// keeps amount and comment, the back action keeps the coin and forgets them.
WalletPopup {
    id: root
    objectName: "walletSendEthereumSelect"

    required property QtObject model

    title: Texts.wallet_send_choose_coin
    onBack: () => root.model.backFromSelect()

    Column {
        width: parent ? parent.width : 0
        Repeater {
            model: root.model.tokenRows
            delegate: WalletSendSelectTokenItem {
                required property var modelData
                objectName: "walletSendTokenRow_" + modelData.symbol
                width: parent ? parent.width : 0
                symbol: modelData.symbol
                balanceText: modelData.balance
                selected: modelData.selected
                iconUrl: modelData.iconUrl
                onTapped: root.model.chooseToken(modelData.index)
            }
        }
    }
}
