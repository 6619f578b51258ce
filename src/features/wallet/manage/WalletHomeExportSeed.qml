import QtQuick
import Quelt.Core.Theme
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.EntryCore
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// The seed phrase on a page of its own: the warning, the words in two
// numbered columns and Copy. A copied phrase is marked as a secret for
// clipboard managers and wiped from the clipboard a minute later when it is
// still there.
Flickable {
    id: root
    objectName: "walletHomeExportSeed"

    property var words: []

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    implicitHeight: contentHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    WalletSeedTools { id: tools }

    Column {
        id: column
        y: 16
        width: root.width
        spacing: 0
        Text {
            width: parent.width
            text: Texts.wallet_export_seed_block_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.headlineMedium.font
            color: Theme.texts.headlineMedium.color
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            text: Texts.wallet_export_seed_block_description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot131
        }
        Item { width: 1; height: 8 }
        WalletSeedView {
            width: parent.width
            words: root.words
        }
        Item { width: 1; height: 16 }
        Ui.ButtonOutlinedPrimary {
            objectName: "walletExportSeedCopy"
            width: parent.width
            title: Texts.copy
            isDisabled: root.words.length === 0
            onPressed: {
                tools.copyPhrase(root.words)
                if (root.visible)
                    Popups.showCopySnackBar(root, Texts.wallet_export_seed_copied)
            }
        }
    }
}
