import QtQuick
import Quelt.Core.Theme
import Quelt.Texts

// The Tokens/NFT switch: reports the tab the user picks ("coins" or "nft").
Rectangle {
    id: root
    property string current: "coins"
    signal changedTo(string tab)

    implicitHeight: 40
    radius: 14
    color: Theme.colors.bgPageAccentGrey

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: [{ tab: "coins", title: Texts.wallet_tab_coins }, { tab: "nft", title: Texts.wallet_send_nft_tab }]
            Loader {
                width: (root.width - 4) / 2
                height: root.height - 4
                sourceComponent: modelData.tab === root.current ? active : inactive
                property var entry: modelData
                Component {
                    id: active
                    WalletAccountTabActive { title: entry.title }
                }
                Component {
                    id: inactive
                    WalletAccountTabInactive { title: entry.title; onTapped: root.changedTo(entry.tab) }
                }
            }
        }
    }
}
