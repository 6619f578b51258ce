import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Features.Wallet.Accounts

// The coin of a transfer: its icon and name, and a tap to choose another.
WalletSendFieldBox {
    id: root
    objectName: "walletSendCoinSelectorField"

    property string iconUrl
    property string symbol
    // What the field shows beside the icon (the coin's name).
    property string title

    label: Texts.wallet_send_field_coin
    tappable: true

    WalletCoinIcon {
        id: icon
        objectName: "coinIcon"
        anchors.verticalCenter: parent.verticalCenter
        size: 32
        url: root.iconUrl
        symbol: root.symbol
    }
    Text {
        objectName: "coinTitle"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    QueltIcon {
        id: chevron
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        family: "QueltIcons16"; codePoint: 59487; size: 16; color: Theme.colors.slot131
    }
}
