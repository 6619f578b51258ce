import QtQuick
import Quelt.Features.Wallet.Send

// The popup page of a Tron transfer: one screen for each state of the flow.
// The page model comes from the opener, which keeps it until its session is
// released; the session closes the page 500 ms after a success.
Item {
    id: root
    objectName: "walletSendTronPage"

    property QtObject model: null

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    WalletSendSessionBinding { session: root.model ? root.model.session : null }

    Loader {
        id: loader
        objectName: "walletSendTronScreen"
        anchors.fill: parent
        sourceComponent: {
            if (!root.model)
                return null
            switch (root.model.screen) {
            case "select": return selectScreen
            case "details": return detailsScreen
            case "process": return processScreen
            case "success": return successScreen
            default: return formScreen
            }
        }
    }

    Component { id: formScreen; WalletSendTronInitScreen { model: root.model } }
    Component { id: selectScreen; WalletSendTronSelectTokenScreen { model: root.model } }
    Component { id: detailsScreen; WalletSendTronDetailsScreen { model: root.model } }
    Component { id: processScreen; WalletSendProcessScreen {} }
    Component { id: successScreen; WalletSendSuccessScreen {} }
}
