import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// Where adding stopped. Both flows say in words what failed: the import
// flow as its error line, the create flow under its error mark.
// No button: the popup's close leaves it.
Item {
    id: root
    objectName: kind === "add" ? "walletAddError" : "walletCreateError"

    // A WalletEntryFlow at its "error" step.
    property QtObject flow: null
    property string kind: "add"
    readonly property string error: flow ? flow.error : "unknown"
    readonly property string errorDetail: flow ? flow.errorDetail : ""

    function reason(code) {
        switch (code) {
        case "passwordCheckLimitExceeded": return Texts.wallet_add_error_check_password_limit_exceeded
        case "invalidSeed": return Texts.wallet_add_error_invalid_seed
        case "walletNotConnected": return Texts.wallet_add_error_not_connected
        case "matrixCredentialsNotSet": return Texts.wallet_add_error_matrix_credentials
        case "keyNotStored": return Texts.wallet_add_error_key_not_stored
        case "networkUnreachable":
            return root.errorDetail.length > 0 ? root.errorDetail + ": " + Texts.wallet_add_error_network_unreachable
                                               : Texts.wallet_add_error_network_unreachable
        // The wallet core names the wallet type, in the words the send form
        // shows for it.
        case "notSupported":
            if (root.errorDetail.length > 0)
                return root.errorDetail
            break
        }
        return Texts.wallet_add_error_unknown
    }

    Text {
        objectName: "walletAddErrorText"
        visible: root.kind === "add"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        horizontalAlignment: Text.AlignHCenter
        text: Texts.wallet_add_error(root.reason(root.error))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.headlineLarge.font
        color: Theme.error
    }
    Kit.AppProcess {
        objectName: "walletCreateErrorIndicator"
        visible: root.kind !== "add"
        width: Math.min(336, parent.width - 32)
        anchors.centerIn: parent
        status: Kit.AppProcessStatus.Error
        title: Texts.common_error_title
        description: root.reason(root.error)
    }
}
