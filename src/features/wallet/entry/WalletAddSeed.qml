import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation
import Quelt.Texts
import Quelt.Ui as Kit

// The import flow's seed step: twelve word fields, Continue, and pasting the
// whole phrase. A phrase with a wrong word shows the error under the fields
// (scrolled into view) and keeps the words for fixing.
Item {
    id: root
    objectName: "walletAddSeed"

    property bool loading: false
    property bool showError: false
    readonly property alias input: seedInput

    // Twelve checked words for the import flow.
    signal submitted(var words)

    function confirm() {
        loading = true
        showError = false
        const valid = seedInput.validateForm()
        loading = false
        if (valid) {
            root.submitted(seedInput.getPhrase())
            return
        }
        showError = true
        scrollDelay.restart()
    }

    Component.onDestruction: seedInput.clear()

    ClockedTimer {
        id: scrollDelay
        interval: 200
        onTriggered: {
            scrollToEnd.to = Math.max(0, scroll.contentHeight - scroll.height)
            scrollToEnd.restart()
        }
    }
    NumberAnimation {
        id: scrollToEnd
        target: scroll
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }

    Flickable {
        id: scroll
        objectName: "walletAddSeedScroll"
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
                objectName: "walletAddSeedTitle"
                width: parent.width
                text: Texts.wallet_add_seed_title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.headlineMedium.font
                color: Theme.texts.headlineMedium.color
            }
            Item { width: 1; height: 8 }
            Text {
                width: parent.width
                text: Texts.wallet_add_seed_description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
            }
            Item { width: 1; height: 16 }
            WalletSeedInput {
                id: seedInput
                width: parent.width
                focus: true
                onConfirmed: root.confirm()
            }
            Item { width: 1; height: 8; visible: root.showError }
            Text {
                objectName: "walletAddSeedError"
                visible: root.showError
                width: parent.width
                text: Texts.wallet_add_seed_error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyMedium.font
                color: Theme.colors.strokeInputError
            }
            Item { width: 1; height: 16 }
            Kit.ButtonPrimary {
                objectName: "walletAddSeedContinue"
                width: parent.width
                title: Texts.continue_word
                isDisabled: root.loading
                onPressed: root.confirm()
            }
            Item { width: 1; height: 8 }
            Kit.ButtonSecondary {
                objectName: "walletAddSeedPaste"
                width: parent.width
                title: Texts.login_wallet_paste_seed
                onPressed: seedInput.pastePhrase()
            }
        }
    }

    Kit.CircularProgress {
        objectName: "walletAddSeedSpinner"
        visible: root.loading
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
