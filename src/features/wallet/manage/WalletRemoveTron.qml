import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// Disconnecting the Tron account: only the question and the confirmation.
Column {
    id: root
    objectName: "walletRemoveTron"

    signal confirmed()

    spacing: 0

    Text {
        objectName: "walletRemoveTitle"
        width: root.width
        text: Texts.wallet_disconnect_title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.texts.headlineMedium.font
        color: Theme.texts.headlineMedium.color
    }
    Item { width: 1; height: 24 }
    Ui.ButtonSecondaryAttention {
        objectName: "walletRemoveConfirm"
        width: root.width
        title: Texts.wallet_disconnect_confirm
        onPressed: root.confirmed()
    }
}
