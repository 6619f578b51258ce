import QtQuick
import Quelt.Features.Wallet.Send

// The popup page of a Tron transfer: the shared flow page with the Tron
// form, token list and details.
WalletSendFlowPage {
    id: root
    objectName: "walletSendTronPage"

    formScreen: Component { WalletSendTronInitScreen { model: root.model } }
    selectScreen: Component { WalletSendTronSelectTokenScreen { model: root.model } }
    detailsScreen: Component { WalletSendTronDetailsScreen { model: root.model } }
}
