import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Accounts
import Quelt.Features.Wallet.Entry as Entry

// The Ethereum send form: network, coin, amount checked against the
// available balance, comment and Send. The amount is checked on opening,
// so an empty one reads "Required field" at once.
Entry.WalletPopup {
    id: root
    objectName: "walletSendEthereumForm"

    required property QtObject model
    readonly property string amountErrorKind: model.amountError(amountField.text)
    readonly property bool fieldsFocused: amountField.hasFocus || commentField.hasFocus

    title: model.title

    Column {
        width: parent ? parent.width : 0
        spacing: 16

        Column {
            width: parent.width
            spacing: 8
            Text { text: Texts.wallet_send_field_account; font: Theme.texts.bodySmall.font; color: Theme.colors.slot131 }
            Rectangle {
                width: parent.width; height: 56; radius: 16; color: Theme.colors.bgInputFilled
                Row {
                    x: 12; anchors.verticalCenter: parent.verticalCenter; spacing: 12
                    Image { width: 56; height: 32; source: "qrc:/qt/qml/Quelt/Features/Wallet/SendEthereum/assets/mini_wallet_ethereum.svg"; fillMode: Image.PreserveAspectFit }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "Ethereum"; font: Theme.texts.titleMedium.font; color: Theme.colors.slot129 }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 8
            Text { text: Texts.wallet_send_field_coin; font: Theme.texts.bodySmall.font; color: Theme.colors.slot131 }
            Rectangle {
                objectName: "walletSendCoinSelector"
                width: parent.width; height: 56; radius: 16; color: Theme.colors.bgInputFilled
                Row {
                    x: 12; anchors.verticalCenter: parent.verticalCenter; spacing: 12
                    WalletCoinIcon { url: root.model.coinIconUrl; symbol: root.model.coinSymbol; size: 32 }
                    Text {
                        objectName: "walletSendCoinName"
                        anchors.verticalCenter: parent.verticalCenter; text: root.model.coinName
                        textFormat: Text.PlainText; font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
                    }
                }
                TapHandler { onTapped: root.model.startSelect(amountField.text, commentField.text) }
            }
        }
        Kit.PrimaryTextField {
            id: amountField
            objectName: "walletSendAmount"
            width: parent.width
            titleText: Texts.wallet_send_field_amount + " *"
            keyboardType: Qt.ImhFormattedNumbersOnly
            isEnable: !root.model.loading
            text: root.model.amount
            inputFormatters: [t => { const m = /^\d*[,.]?\d{0,18}/.exec(t); return (m ? m[0] : "").slice(0, 24) }]
            errorText: root.amountErrorKind === "required" ? Texts.validation_error_required
                     : root.amountErrorKind === "format" ? Texts.wallet_send_invalid_amount_format
                     : root.amountErrorKind === "insufficient" ? Texts.wallet_send_insufficient_funds
                     : undefined
        }
        Text {
            objectName: "walletSendAvailable"
            text: Texts.wallet_send_available(root.model.availableText + " " + root.model.coinSymbol)
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
        Kit.PrimaryTextField {
            id: commentField
            objectName: "walletSendComment"
            width: parent.width
            titleText: Texts.wallet_send_add_comment
            isEnable: !root.model.loading
            text: root.model.comment
        }
        Text {
            objectName: "walletSendFormError"
            visible: root.model.formError.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.model.formError === "invalidFormat" ? Texts.wallet_send_invalid_amount_format
                : root.model.formError === "insufficientFunds" ? Texts.wallet_send_insufficient_funds
                : root.model.formError
            font: Theme.texts.bodyLarge.font
            color: Theme.error
        }
        Kit.ButtonPrimary {
            objectName: "walletSendButton"
            width: parent.width
            title: root.fieldsFocused ? Texts.continue_word : Texts.send
            isDisabled: root.amountErrorKind.length > 0 || root.model.loading
            onPressed: root.model.send(amountField.text, commentField.text)
        }
    }
    Kit.CircularProgress {
        objectName: "walletSendLoading"
        visible: root.model.loading
        anchors.centerIn: parent
    }
}
