import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups

// The export page: a popup titled "Export seed phrase" around the phrase.
// The words are forgotten when the page closes.
DesktopPopup {
    id: root
    objectName: "walletHomeExportSeedPage"

    property QtObject model: null

    title: Texts.wallet_export_seed_title
    showClose: true

    Component.onDestruction: if (model) model.forgetSeed()

    WalletHomeExportSeed {
        width: parent ? parent.width : 0
        words: root.model ? root.model.exportedWords : []
    }
}
