import QtQuick
import Quelt.Texts
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// The coins a Tron transfer can send: TRX, then the followed TRC-20 tokens
// with their balances. Back forgets the typed amount and comment.
WalletPopup {
    id: root
    objectName: "walletSendTronSelectTokenScreen"

    property QtObject model: null

    title: Texts.wallet_send_choose_coin
    padding: ({ left: 0, top: headerHeight, right: 0, bottom: 0 })
    onBack: () => root.model.leaveTokenList()

    Column {
        width: parent.width
        Repeater {
            model: root.model ? root.model.tokenRows : []
            delegate: WalletSendSelectTokenItem {
                required property var modelData
                objectName: "tronTokenRow_" + (modelData.contract.length > 0 ? modelData.contract : "TRX")
                width: root.width
                symbol: modelData.symbol
                balanceText: modelData.balanceText
                selected: modelData.selected
                iconUrl: modelData.iconUrl
                onTapped: root.model.chooseToken(modelData.contract)
            }
        }
    }
}
