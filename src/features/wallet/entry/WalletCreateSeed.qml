import QtQuick
import Quelt.Features.Wallet.EntryCore
import Quelt.Core.Theme
import Quelt.Core.Wm
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The create flow's seed step: a new phrase in two columns, Continue, and
// Copy (the phrase goes on the clipboard as a secret and is wiped from it a
// minute later).
Item {
    id: root
    objectName: "walletCreateSeed"

    readonly property var words: provider.viewModel ? provider.viewModel.words : []

    signal submitted(var words)

    implicitHeight: column.implicitHeight + 16

    ViewModelProvider { id: provider; name: "wallet_create_seed" }
    WalletSeedTools { id: tools }

    Component.onCompleted: if (provider.viewModel) provider.viewModel.generate()
    Component.onDestruction: if (provider.viewModel) provider.viewModel.forget()

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: scroll.width
            spacing: 0
            Text {
                width: parent.width
                text: Texts.wallet_create_seed_title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.headlineMedium.font
                color: Theme.texts.headlineMedium.color
            }
            Item { width: 1; height: 8 }
            Text {
                width: parent.width
                text: Texts.wallet_create_seed_description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
            }
            Item { width: 1; height: 16 }
            WalletSeedView {
                width: parent.width
                words: root.words
            }
            Item { width: 1; height: 16 }
            Kit.ButtonPrimary {
                objectName: "walletCreateSeedContinue"
                width: parent.width
                title: Texts.continue_word
                isDisabled: root.words.length === 0
                onPressed: root.submitted(root.words)
            }
            Item { width: 1; height: 8 }
            Kit.ButtonSecondary {
                objectName: "walletCreateSeedCopy"
                width: parent.width
                title: Texts.copy
                isDisabled: root.words.length === 0
                onPressed: {
                    tools.copyPhrase(root.words)
                    Popups.showCopySnackBar(root, Texts.wallet_export_seed_copied)
                }
            }
        }
    }
}
