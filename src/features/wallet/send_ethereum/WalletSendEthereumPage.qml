import QtQuick
import Quelt.Features.Wallet.Entry as Entry
import Quelt.Features.Wallet.Send

// The Ethereum send popup: one screen per state of the flow. The opener
// gives the view model and keeps it until its session is released; the
// session closes the page 500 ms after a success. `askPassword(item)` asks
// for the wallet password and answers a promise-like object with
// `then(password => …)`.
Item {
    id: root
    objectName: "walletSendEthereumPage"

    required property QtObject model
    property var askPassword: item => Entry.WalletEntry.walletAuthRequest(item, { navigatorPopup: true })

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    WalletSendSessionBinding { session: root.model ? root.model.session : null }

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: {
            switch (root.model.screen) {
            case "select": return selectScreen
            case "details": return detailsScreen
            case "process": return processScreen
            case "success": return successScreen
            default: return formScreen
            }
        }
    }
    Component {
        id: formScreen
        WalletSendEthereumInitScreen { model: root.model }
    }
    Component {
        id: selectScreen
        WalletSendEthereumSelectTokenScreen { model: root.model }
    }
    Component {
        id: detailsScreen
        WalletSendEthereumDetailsScreen { model: root.model; askPassword: root.askPassword }
    }
    Component { id: processScreen; WalletSendProcessScreen {} }
    Component { id: successScreen; WalletSendSuccessScreen {} }
}
