import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Send

// The confirmation of a Tron transfer: amount, fee, the recipient's whole
// address (selectable, with a copy button) and comment,
// why the last attempt failed, and "Confirm transaction", which asks for the
// wallet password. Back returns to the form with the texts kept.
WalletSendDetailsPage {
    id: root
    objectName: "walletSendTronDetailsScreen"

    property QtObject model: null

    title: model ? model.title : ""
    canConfirm: model ? model.canConfirm : false
    errorLine: model ? model.detailsError : ""
    onBack: () => root.model.cancelConfirm()
    onConfirmed: password => root.model.confirm(password)

    WalletSendDetailsItem {
        objectName: "tronDetailsAmount"
        title: Texts.wallet_send_field_amount
        value: root.model ? root.model.detailsAmount : ""
    }
    WalletSendDetailsItem {
        objectName: "tronDetailsFee"
        title: Texts.wallet_send_fee
        value: root.model ? root.model.detailsFee : ""
    }
    WalletSendDetailsItem {
        objectName: "tronDetailsRecipient"
        title: Texts.recipient
        value: root.model ? root.model.detailsRecipient : ""
        copyable: true
    }
    WalletSendDetailsItem {
        objectName: "tronDetailsComment"
        title: Texts.comment
        value: root.model ? root.model.detailsComment : ""
        valueLarge: true
        divider: false
    }
}
