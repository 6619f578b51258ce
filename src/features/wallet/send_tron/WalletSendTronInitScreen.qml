import QtQuick
import Quelt.Features.Wallet.Send

// The first screen of a Tron transfer, for the flow's initial, preparing
// and preparing-error states. An amount is checked on opening only when one
// was already typed.
WalletSendCoinFormScreen {
    objectName: "walletSendTronInitScreen"
    formObjectName: "walletSendTronForm"
    networkName: "Tron"
    networkImage: "qrc:/qt/qml/Quelt/Features/Wallet/SendTron/assets/mini_wallet_tron.svg"
    validateOnOpen: "whenFilled"
}
