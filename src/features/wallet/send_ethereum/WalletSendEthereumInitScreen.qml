import QtQuick
import Quelt.Texts
import Quelt.Ui
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// The Ethereum send form: the network, the coin, the amount checked against
// the available balance, a comment and Send. The amount is checked on
// opening, so an empty one reads "Required field" at once; extra fraction
// digits are cut, as the transfer cuts them.
WalletPopup {
    id: root
    objectName: "walletSendEthereumForm"

    required property QtObject model

    title: model.title

    Column {
        width: parent ? parent.width : 0
        spacing: 16
        topPadding: 8
        bottomPadding: 16

        WalletSendAccountField {
            width: parent.width
            networkName: "Ethereum"
            networkImage: "qrc:/qt/qml/Quelt/Features/Wallet/SendEthereum/assets/mini_wallet_ethereum.svg"
        }
        WalletSendTokenForm {
            objectName: "walletSendEthereumTokenForm"
            width: parent.width
            iconUrl: root.model.coinIconUrl
            symbol: root.model.coinSymbol
            coinName: root.model.coinName
            decimals: root.model.coinDecimals
            amount: root.model.amount
            comment: root.model.comment
            loading: root.model.loading
            maxValue: root.model.maxValue
            availableText: root.model.availableText + " " + root.model.coinSymbol
            errorLine: root.model.formError === "invalidFormat" ? Texts.wallet_send_invalid_amount_format
                     : root.model.formError === "insufficientFunds" ? Texts.wallet_send_insufficient_funds
                     : root.model.formError
            cutExtraDigits: true
            validateOnOpen: "always"
            selectWhileLoading: true
            onSend: (amount, comment) => root.model.send(amount, comment)
            onSelectCoin: (amount, comment) => root.model.startSelect(amount, comment)
        }
    }
}
