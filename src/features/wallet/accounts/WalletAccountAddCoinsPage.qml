import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Texts
import Quelt.Features.Wallet.Accounts

// A chain's token list: followed tokens first, then the built-in list, each
// with a switch that follows or drops it through the account provider.
DesktopPopup {
    id: page
    property var provider: null
    property Component rowComponent: null
    readonly property TokenListModel rows: model

    title: Texts.wallet_add_coin
    showClose: true

    TokenListModel {
        id: model
        provider: page.provider
        onFailed: message => Popups.showWarningAlert(page, { title: Texts.common_error_title, description: message, popup: true })
    }

    body: Component {
        Item {
            implicitHeight: 480
            ListView {
                id: list
                objectName: "tokenListView"
                anchors.fill: parent
                clip: true
                model: page.rows
                delegate: AddAssetBottomSheetItem {
                    objectName: "tokenRow_" + model.address
                    width: ListView.view.width
                    iconSize: 32
                    iconUrl: model.iconUrl
                    symbol: model.symbol
                    name: model.name
                    selected: model.followed
                    onSwitched: value => page.rows.setFollowed(index, value)
                }
            }
            CircularProgress {
                objectName: "tokenListProgress"
                anchors.centerIn: parent
                size: 40
                visible: page.rows.loading
            }
        }
    }
}
