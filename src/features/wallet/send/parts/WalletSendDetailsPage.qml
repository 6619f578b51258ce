import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Features.Wallet.Entry

// The confirmation page of a transfer: the details card, scrolling when
// short of room, and "Confirm transaction", which asks for the wallet
// password. The rows go inside.
WalletPopup {
    id: root
    objectName: "walletSendDetailsPage"

    default property alias rows: card.rows
    property bool canConfirm: true
    // A line above the button (why the transfer cannot be confirmed).
    property string errorLine
    // How Confirm asks for the wallet password (see WalletSendConfirmButton).
    property alias askPassword: confirmButton.askPassword

    signal confirmed(string password)

    Flickable {
        id: flick
        objectName: "walletSendDetailsScroll"
        width: parent.width
        // The card's room: the window less the popup's margins when the
        // popup is a card, the popup's own body when it covers the window.
        readonly property real room: root.wide ? root.Window.height - 120 - root.padTop - root.padBottom
                                               : root.height - root.padTop - root.padBottom
        height: Math.max(0, Math.min(contentHeight, room))
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: flick.width
            topPadding: 16
            bottomPadding: 16
            WalletSendDetailsCard {
                id: card
                objectName: "walletSendDetailsCard"
                width: parent.width
            }
            Text {
                objectName: "walletSendDetailsError"
                visible: root.errorLine.length > 0
                width: parent.width
                topPadding: 16
                text: root.errorLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.texts.bodyLarge.font
                color: Theme.error
            }
            Item { width: 1; height: 24 }
            WalletSendConfirmButton {
                id: confirmButton
                width: parent.width
                isDisabled: !root.canConfirm
                onConfirmed: password => root.confirmed(password)
            }
        }
    }
}
