import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Accounts

// The Everscale/Venom token list: a switch per token that switches it on
// or off for the account. A switch shows what the wallet holds, so it
// changes when the wallet's next list arrives.
DesktopPopup {
    id: page
    objectName: "walletEverTokenList"
    // A WalletEverTokenListModel.
    property var rows: null

    title: Texts.wallet_add_coin
    showClose: true

    body: Component {
        Item {
            implicitHeight: 480
            ListView {
                objectName: "everTokenListView"
                anchors.fill: parent
                clip: true
                model: page.rows
                delegate: AddAssetBottomSheetItem {
                    objectName: "everTokenRow_" + model.symbol
                    width: ListView.view.width
                    iconSize: 40
                    iconUrl: model.icon
                    symbol: model.symbol
                    name: model.name
                    selected: model.on
                    onSwitched: value => page.rows.setOn(index, value)
                }
            }
        }
    }
}
