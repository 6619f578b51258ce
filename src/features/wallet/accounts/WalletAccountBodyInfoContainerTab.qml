import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// A tab label of an account's information box: "Tokens" or "NFT" and the
// number of entries.
Item {
    id: root
    // "coins" or "nft"
    property string tab: "coins"
    property int count: 0
    property bool selected: false

    implicitHeight: 38
    implicitWidth: row.implicitWidth
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "walletInfoTabTitle"
            text: root.tab === "nft" ? Texts.wallet_send_nft_tab : Texts.wallet_tab_coins
            textFormat: Text.PlainText
            font: root.selected ? Theme.texts.titleSmall.font : Theme.texts.bodyMedium.font
            color: root.selected ? Theme.colors.slot129 : Theme.colors.slot131
        }
        Text {
            objectName: "walletInfoTabCount"
            anchors.baseline: parent.children[0].baseline
            text: String(root.count)
            textFormat: Text.PlainText
            font: Theme.texts.bodySmall.font
            color: Theme.colors.slot131
        }
    }
}
