import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Accounts
import Quelt.Features.Wallet.Entry as Entry

// Ether and the followed tokens with their balances; a tap chooses one and
// keeps amount and comment, the back action keeps the coin and forgets them.
Entry.WalletPopup {
    id: root
    objectName: "walletSendEthereumSelect"

    required property QtObject model

    title: Texts.wallet_send_choose_coin
    onBack: () => root.model.backFromSelect()

    Column {
        width: parent ? parent.width : 0
        Repeater {
            model: root.model.tokenRows
            delegate: Item {
                objectName: "walletSendTokenRow_" + modelData.symbol
                required property var modelData
                width: parent.width
                height: 56
                WalletCoinIcon { id: icon; anchors.verticalCenter: parent.verticalCenter; url: modelData.iconUrl; symbol: modelData.symbol; size: 32 }
                Text {
                    anchors.left: icon.right; anchors.leftMargin: 12; anchors.right: check.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.balance + " " + modelData.symbol
                    textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1
                    font: Theme.texts.titleMedium.font; color: Theme.colors.slot129
                }
                Kit.AppCheckbox { id: check; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; value: modelData.selected }
                Kit.AppListDivider { anchors.left: icon.right; anchors.leftMargin: 12; anchors.right: parent.right; anchors.bottom: parent.bottom }
                TapHandler { onTapped: root.model.chooseToken(modelData.index) }
            }
        }
    }
}
