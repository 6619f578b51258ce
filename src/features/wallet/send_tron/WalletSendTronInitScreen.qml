import QtQuick
import Quelt.Ui
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// The first screen of a Tron transfer: the network, the coin, the amount
// checked against the available balance, a comment and Send. Shown for the
// flow's initial, preparing and preparing-error states; the texts typed
// stay as they are between them.
WalletPopup {
    id: root
    objectName: "walletSendTronInitScreen"

    property QtObject model: null

    title: model ? model.title : ""

    Column {
        width: parent.width
        spacing: 16
        topPadding: 8
        bottomPadding: 16

        WalletSendAccountField {
            width: parent.width
            networkName: "Tron"
            networkImage: "qrc:/qt/qml/Quelt/Features/Wallet/SendTron/assets/mini_wallet_tron.svg"
        }
        WalletSendTokenForm {
            id: form
            objectName: "walletSendTronForm"
            width: parent.width
            iconUrl: root.model ? root.model.coinIconUrl : ""
            symbol: root.model ? root.model.coinSymbol : "TRX"
            coinName: root.model ? root.model.coinName : "Tron"
            decimals: root.model ? root.model.coinDecimals : 6
            amount: root.model ? root.model.amount : ""
            comment: root.model ? root.model.comment : ""
            loading: root.model ? root.model.loading : false
            maxValue: root.model ? root.model.maxValue : ""
            availableText: root.model ? root.model.availableText : ""
            errorLine: root.model ? root.model.errorLine : ""
            // Extra fraction digits are dropped, as the transfer drops them.
            cutExtraDigits: true
            validateOnOpen: "whenFilled"
            selectWhileLoading: true
            onSend: (amount, comment) => root.model.send(amount, comment)
            onSelectCoin: (amount, comment) => root.model.selectCoin(amount, comment)
        }
    }

    CircularProgress {
        objectName: "walletSendTronLoading"
        anchors.centerIn: parent
        size: 40
        visible: root.model ? root.model.loading : false
    }
}
