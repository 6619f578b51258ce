import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui

// Disconnecting the Everscale/Venom wallet, which takes the Ethereum and Tron
// accounts with it: a warning about the seed phrase, its export, and the
// confirmation.
Column {
    id: root
    objectName: "walletRemoveEver"

    signal exportRequested()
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
    Item { width: 1; height: 8 }
    Text {
        objectName: "walletRemoveDescription"
        width: root.width
        text: Texts.wallet_disconnect_description
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }
    Item { width: 1; height: 24 }
    Ui.ButtonPrimary {
        objectName: "walletRemoveExport"
        width: root.width
        title: Texts.wallet_disconnect_export_seed
        onPressed: root.exportRequested()
    }
    Item { width: 1; height: 8 }
    Ui.ButtonSecondaryAttention {
        objectName: "walletRemoveConfirm"
        width: root.width
        title: Texts.wallet_disconnect_confirm
        onPressed: root.confirmed()
    }
}
