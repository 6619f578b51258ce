import QtQuick
import Quelt.Features.Wallet.Send

// The coin and token form of the send popup over the shared coin form.
WalletSendTokenForm {
    id: root
    objectName: "walletSendEverToken"

    property var model: null
    property var props: ({})
    readonly property var coin: model ? model.coin : ({})

    iconUrl: coin.iconUrl || ""
    symbol: coin.symbol || ""
    coinName: coin.name || ""
    decimals: coin.decimals !== undefined ? coin.decimals : -1
    maxValue: coin.maxValue || ""
    availableText: coin.availableText || ""
    amount: props.amount || ""
    comment: props.comment || ""
    loading: props.loading === true
    amountError: props.error || ""

    onSelectCoin: (amount, comment) => { if (root.model) root.model.startSelectToken(amount, comment) }
    onSend: (amount, comment) => { if (root.model) root.model.sendToken(amount, comment) }
}
