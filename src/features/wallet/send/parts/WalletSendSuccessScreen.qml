import QtQuick
import Quelt.Ui

// The screen of a transfer that went through; the flow closes the popup.
WalletSendStatusScreen {
    objectName: "walletSendSuccessScreen"
    status: AppProcessStatus.Success
}
