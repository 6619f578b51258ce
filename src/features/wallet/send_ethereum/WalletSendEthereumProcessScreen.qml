import QtQuick
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Entry as Entry

// The transfer on its way, then sent.
Entry.WalletPopup {
    id: root
    objectName: "walletSendEthereumProcess"
    property bool success: false
    title: Texts.wallet_send_process_title
    Kit.AppProcess {
        objectName: success ? "walletSendSuccess" : "walletSendProgress"
        width: parent ? parent.width : 0
        status: root.success ? Kit.AppProcessStatus.Success : Kit.AppProcessStatus.Process
    }
}
