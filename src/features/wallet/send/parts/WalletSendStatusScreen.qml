import QtQuick
import Quelt.Ui
import Quelt.Texts
import Quelt.Features.Wallet.Entry

// The popup a transfer shows while it is sent and when it ended: the
// process indicator in the given status and, for a failure, why. The
// popup's own close control is the only way out.
WalletPopup {
    id: root
    property int status: AppProcessStatus.Process
    property string description

    title: Texts.wallet_send_process_title

    AppProcess {
        objectName: "walletSendProcess"
        width: parent.width
        y: 16
        status: root.status
        description: root.description
    }
}
