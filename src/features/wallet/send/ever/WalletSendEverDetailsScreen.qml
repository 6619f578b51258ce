import QtQuick
import Quelt.Features.Wallet.Send

// The confirmation of a coin or token transfer: amount, "~" blockchain
// fee, "~" service charge, the recipient's whole address (selectable, with
// a copy button) and comment. Back returns to the form
// with the amount as shown here.
WalletSendDetailsPage {
    id: root
    objectName: "walletSendEverDetailsScreen"

    property var model: null
    readonly property var detailRows: model && model.props.rows ? model.props.rows : []

    title: model ? model.title : ""
    onBack: () => { if (root.model) root.model.back() }
    onConfirmed: password => { if (root.model) root.model.confirm(password) }

    Repeater {
        model: root.detailRows
        WalletSendDetailsItem {
            objectName: "detailsRow" + index
            width: parent ? parent.width : 0
            title: modelData.title
            value: modelData.value
            valueLarge: modelData.large === true
            copyable: modelData.copyable === true
            divider: index < root.detailRows.length - 1
        }
    }
}
