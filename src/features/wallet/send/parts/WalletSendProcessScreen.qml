import QtQuick
import Quelt.Ui

// The screen shown while the transfer is signed, sent and awaited.
WalletSendStatusScreen {
    objectName: "walletSendProcessScreen"
    status: AppProcessStatus.Process
}
