import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Entry as Entry

// What will be sent and what it costs, as it will be signed: amount, gas
// price, fee, recipient and comment; the error of a failed confirmation; and
// Confirm, which asks for the wallet password.
Entry.WalletPopup {
    id: root
    objectName: "walletSendEthereumDetails"

    required property QtObject model
    property var askPassword: null
    property bool asking: false

    title: model.title
    onBack: () => root.model.cancelConfirm()

    function errorText(kind) {
        switch (kind) {
        case "": return ""
        case "invalidFormat": return Texts.wallet_send_error_invalid_amount_format
        case "insufficientFunds": return Texts.wallet_send_insufficient_funds
        case "unknownSeed": return Texts.wallet_send_error_unknown_seed
        case "invalidPassword": return Texts.wallet_send_error_invalid_password
        case "seedNotFound": return Texts.wallet_send_error_seed_not_found
        case "accountNotFound": return Texts.wallet_send_error_ever_wallet_not_found
        default: return Texts.common_error_title
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 16

        Rectangle {
            width: parent.width
            height: rows.height + 8
            radius: 16
            color: Theme.colors.bgPage
            Column {
                id: rows
                x: 16; y: 4
                width: parent.width - 32
                Repeater {
                    model: [
                        { name: "amount", title: Texts.wallet_send_field_amount, value: root.model.detailsAmount },
                        { name: "gasPrice", title: Texts.wallet_send_gas_price, value: root.model.detailsGasPrice },
                        { name: "fee", title: Texts.wallet_send_fee, value: root.model.detailsFee },
                        { name: "recipient", title: Texts.recipient, value: root.model.destinationAddress },
                        { name: "comment", title: Texts.comment, value: root.model.detailsComment }
                    ]
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: rows.width
                        topPadding: 12
                        bottomPadding: 12
                        spacing: 4
                        Text { text: modelData.title; font: Theme.texts.bodySmall.font; color: Theme.colors.slot131 }
                        Text {
                            objectName: "walletSendDetails_" + modelData.name
                            width: parent.width
                            text: modelData.value
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font: modelData.name === "comment" ? Theme.texts.bodyMedium.font : Theme.texts.titleMedium.font
                            color: modelData.name === "fee" && root.model.insufficientFunds ? Theme.error : Theme.colors.slot129
                        }
                        Kit.AppListDivider { width: parent.width; visible: index < 4 }
                    }
                }
            }
        }
        Text {
            objectName: "walletSendInsufficient"
            visible: root.model.insufficientFunds
            text: Texts.wallet_send_insufficient_funds
            font: Theme.texts.bodyLarge.font
            color: Theme.error
        }
        Text {
            objectName: "walletSendDetailsError"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.errorText(root.model.detailsError)
            font: Theme.texts.bodyLarge.font
            color: Theme.error
        }
        Kit.ButtonPrimary {
            objectName: "walletSendConfirm"
            width: parent.width
            title: Texts.wallet_send_confirm
            isDisabled: root.model.insufficientFunds || root.asking
            onPressed: {
                if (!root.askPassword)
                    return
                root.asking = true
                const asked = root.askPassword(root)
                if (!asked) {
                    root.asking = false
                    return
                }
                asked.then(password => {
                    root.asking = false
                    if (password !== undefined && password !== null)
                        root.model.confirm(password)
                })
            }
        }
    }
}
