import QtQuick
import Quelt.Texts
import Quelt.Features.Wallet.Send

// The Ethereum send form. The amount is checked on opening, so an empty one
// reads "Required field" at once.
WalletSendCoinFormScreen {
    id: root
    objectName: "walletSendEthereumForm"
    formObjectName: "walletSendEthereumTokenForm"
    networkName: "Ethereum"
    networkImage: "qrc:/qt/qml/Quelt/Features/Wallet/SendEthereum/assets/mini_wallet_ethereum.svg"
    validateOnOpen: "always"
    availableText: model ? model.availableText + " " + model.coinSymbol : ""
    errorLine: !model ? ""
             : model.formError === "invalidFormat" ? Texts.wallet_send_invalid_amount_format
             : model.formError === "insufficientFunds" ? Texts.wallet_send_insufficient_funds
             : model.formError
}
