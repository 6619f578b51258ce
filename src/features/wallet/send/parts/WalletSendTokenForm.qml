import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The coin form of a transfer: the coin selector, the amount with its
// checks against the balance, the available line, a comment and the button.
// The button reads "Continue" while a text field has focus and "Send"
// otherwise; it is enabled while the form is valid and nothing loads. The
// texts are handed over trimmed.
Item {
    id: root
    objectName: "walletSendTokenForm"

    property string iconUrl
    property string symbol
    property string coinName
    // The texts the form starts with.
    property string amount
    property string comment
    property bool loading: false
    // The balance in minor units as decimal digits; empty while unknown.
    property string maxValue
    // The decimals the amount is read with; negative: the registry's.
    property int decimals: -1
    // Fraction digits beyond `decimals` are cut toward zero, not rounded.
    property bool cutExtraDigits: false
    // What follows "Available " (balance, a space, the symbol).
    property string availableText
    // A failure shown under the amount until the user edits it.
    property string amountError
    // A failure shown as a line above the button.
    property string errorLine
    // When the whole form is checked once it shows: "never", "always", or
    // "whenFilled" (only with an amount already typed).
    property string validateOnOpen: "never"
    // The coin selector still reports taps while loading.
    property bool selectWhileLoading: false
    property bool showCoinSelector: true

    property bool valid: false
    readonly property bool editing: amountField.hasFocus || commentField.hasFocus
    readonly property alias amountField: amountField
    readonly property alias commentField: commentField

    signal send(string amount, string comment)
    signal selectCoin(string amount, string comment)

    implicitWidth: 343
    implicitHeight: column.implicitHeight

    function revalidate() {
        root.valid = form.validate()
        return root.valid
    }

    onMaxValueChanged: if (amountField.text.trim().length > 0) revalidate()

    Component.onCompleted: {
        if (validateOnOpen === "always" || (validateOnOpen === "whenFilled" && amount.length > 0))
            Qt.callLater(root.revalidate)
    }

    Kit.Form {
        id: form
        width: root.width
        height: column.implicitHeight

        Column {
            id: column
            width: root.width
            spacing: 0

            WalletSendCoinSelectorField {
                id: coinField
                visible: root.showCoinSelector
                width: parent.width
                iconUrl: root.iconUrl
                symbol: root.symbol
                title: root.coinName
                onTapped: {
                    if (root.loading && !root.selectWhileLoading)
                        return
                    root.selectCoin(amountField.text.trim(), commentField.text.trim())
                }
            }
            Item { width: 1; height: root.showCoinSelector ? 16 : 0 }
            Kit.AmountField {
                id: amountField
                objectName: "walletSendAmount"
                width: parent.width
                title: Texts.wallet_send_field_amount
                text: root.amount
                ticker: root.symbol
                decimals: root.decimals
                cutExtraDigits: root.cutExtraDigits
                maxValue: root.maxValue
                errorText: root.amountError
                isDisabled: root.loading
            }
            // After the field took the edit in; restored texts are not
            // checked until the user edits or the balance arrives.
            Connections {
                target: amountField.input
                function onTextEdited() { root.valid = form.validate() }
            }
            Text {
                objectName: "walletSendAvailable"
                width: parent.width
                topPadding: 4
                text: Texts.wallet_send_available(root.availableText)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.texts.bodySmall.font
                color: Theme.texts.bodySmall.color
            }
            Item { width: 1; height: 16 }
            Kit.PrimaryTextField {
                id: commentField
                objectName: "walletSendComment"
                width: parent.width
                titleText: Texts.wallet_send_add_comment
                text: root.comment
                isEnable: !root.loading
                maxLines: 1
                onChanged: root.valid = form.validate()
            }
            Text {
                objectName: "walletSendErrorLine"
                visible: root.errorLine.length > 0
                width: parent.width
                topPadding: 16
                text: root.errorLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.error
            }
            Item { width: 1; height: 24 }
            Kit.ButtonPrimary {
                objectName: "walletSendButton"
                width: parent.width
                title: root.editing ? Texts.continue_word : Texts.send
                // Never while the amount shows a failure, whatever the last
                // check of the whole form said.
                readonly property bool blocked: !root.valid || root.loading || amountField.model.hasError
                isDisabled: blocked
                onPressed: {
                    if (blocked)
                        return
                    root.send(amountField.text.trim(), commentField.text.trim())
                }
            }
        }
    }

    Kit.CircularProgress {
        objectName: "walletSendLoading"
        visible: root.loading
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
