import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Send

// What will be sent and what it costs, as it will be signed: amount, gas
// price, fee, the recipient's whole address (selectable, with a copy
// button, to compare before signing) and comment; why the funds fall short or the last
// confirmation failed; and Confirm, which asks for the wallet password.
WalletSendDetailsPage {
    id: root
    objectName: "walletSendEthereumDetails"

    required property QtObject model

    function errorText(kind) {
        switch (kind) {
        case "": return ""
        case "invalidFormat": return Texts.wallet_send_error_invalid_amount_format
        case "insufficientFunds": return Texts.wallet_send_insufficient_funds
        case "unknownSeed": return Texts.wallet_send_error_unknown_seed
        case "invalidPassword": return Texts.wallet_send_error_invalid_password
        case "seedNotFound": return Texts.wallet_send_error_seed_not_found
        case "accountNotFound": return Texts.wallet_send_error_ever_wallet_not_found
        default: return kind
        }
    }

    title: model.title
    canConfirm: !model.insufficientFunds
    errorLine: model.insufficientFunds ? Texts.wallet_send_insufficient_funds : errorText(model.detailsError)
    onBack: () => root.model.cancelConfirm()
    onConfirmed: password => root.model.confirm(password)

    WalletSendDetailsItem {
        objectName: "walletSendDetails_amount"
        title: Texts.wallet_send_field_amount
        value: root.model.detailsAmount
    }
    WalletSendDetailsItem {
        objectName: "walletSendDetails_gasPrice"
        title: Texts.wallet_send_gas_price
        value: root.model.detailsGasPrice
    }
    WalletSendDetailsItem {
        objectName: "walletSendDetails_fee"
        title: Texts.wallet_send_fee
        value: root.model.detailsFee
        valueColor: root.model.insufficientFunds ? Theme.error : defaultValueColor
    }
    WalletSendDetailsItem {
        objectName: "walletSendDetails_recipient"
        title: Texts.recipient
        value: root.model.destinationAddress
        copyable: true
    }
    WalletSendDetailsItem {
        objectName: "walletSendDetails_comment"
        title: Texts.comment
        value: root.model.detailsComment
        valueLarge: true
        divider: false
    }
}
