import QtQuick
import Quelt.Ui

// The screen of a transfer that failed; the user closes the popup.
WalletSendStatusScreen {
    objectName: "walletSendErrorScreen"
    status: AppProcessStatus.Error
}
