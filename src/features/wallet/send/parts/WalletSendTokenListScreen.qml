import QtQuick
import Quelt.Texts
import Quelt.Features.Wallet.Entry

// "Select a token": the coins a transfer can send with their balances
// (`rows` of maps with "symbol", "balanceText", "selected", "iconUrl"); a
// tap on one reports its row. `rowName(row)` names each row's item.
WalletPopup {
    id: root

    property var rows: []
    property var rowName: row => ""

    signal chosen(var row)

    title: Texts.wallet_send_choose_coin

    Column {
        width: parent ? parent.width : 0
        Repeater {
            model: root.rows
            delegate: WalletSendSelectTokenItem {
                required property var modelData
                objectName: root.rowName(modelData)
                width: parent ? parent.width : 0
                symbol: modelData.symbol
                balanceText: modelData.balanceText
                selected: modelData.selected
                iconUrl: modelData.iconUrl
                onTapped: root.chosen(modelData)
            }
        }
    }
}
