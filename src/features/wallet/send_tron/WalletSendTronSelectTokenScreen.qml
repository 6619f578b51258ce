import QtQuick
import Quelt.Features.Wallet.Send

// The coins a Tron transfer can send: TRX, then the followed TRC-20 tokens
// with their balances, edge to edge. Back forgets the typed amount and
// comment.
WalletSendTokenListScreen {
    id: root
    objectName: "walletSendTronSelectTokenScreen"

    property QtObject model: null

    padding: ({ left: 0, top: headerHeight, right: 0, bottom: 0 })
    rows: model ? model.tokenRows : []
    rowName: row => "tronTokenRow_" + (row.contract.length > 0 ? row.contract : "TRX")
    onBack: () => root.model.leaveTokenList()
    onChosen: row => root.model.chooseToken(row.contract)
}
