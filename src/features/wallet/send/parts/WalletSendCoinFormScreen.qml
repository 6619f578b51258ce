import QtQuick
import Quelt.Features.Wallet.Entry

// The first screen of a coin transfer (Ethereum, Tron): the network, the
// coin, the amount checked against the available balance, a comment and
// Send, over the page model of the flow. Extra fraction digits are cut, as
// the transfers cut them; the coin can be chosen while the details load.
// The texts typed stay as they are between the form's states.
WalletPopup {
    id: root

    property QtObject model: null
    property string networkName
    property url networkImage
    // What follows "Available " and the line above the button; the model's
    // unless the flow says otherwise.
    property string availableText: model ? model.availableText : ""
    property string errorLine: model ? model.errorLine : ""
    property alias validateOnOpen: form.validateOnOpen
    property alias formObjectName: form.objectName

    title: model ? model.title : ""

    Column {
        width: parent ? parent.width : 0
        spacing: 16
        topPadding: 8
        bottomPadding: 16

        WalletSendAccountField {
            width: parent.width
            networkName: root.networkName
            networkImage: root.networkImage
        }
        WalletSendTokenForm {
            id: form
            width: parent.width
            iconUrl: root.model ? root.model.coinIconUrl : ""
            symbol: root.model ? root.model.coinSymbol : ""
            coinName: root.model ? root.model.coinName : ""
            decimals: root.model ? root.model.coinDecimals : -1
            amount: root.model ? root.model.amount : ""
            comment: root.model ? root.model.comment : ""
            loading: root.model ? root.model.loading : false
            maxValue: root.model ? root.model.maxValue : ""
            availableText: root.availableText
            errorLine: root.errorLine
            cutExtraDigits: true
            selectWhileLoading: true
            onSend: (amount, comment) => root.model.send(amount, comment)
            onSelectCoin: (amount, comment) => root.model.selectCoin(amount, comment)
        }
    }
}
