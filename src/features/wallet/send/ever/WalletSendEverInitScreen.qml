import QtQuick
import Quelt.Core.Theme
import Quelt.Ui as Kit
import Quelt.Features.Wallet.Accounts
import Quelt.Features.Wallet.Entry
import Quelt.Features.Wallet.Send

// The send form: the network, the Tokens/NFT switch when NFTs can be sent
// and the account has some, and the coin form or the NFT form. Closing it
// ends the flow without a result.
WalletPopup {
    id: root
    objectName: "walletSendEverInitScreen"

    property var model: null
    readonly property var props: model ? model.props : ({})
    readonly property bool loading: props.loading === true
    readonly property bool nftTab: model && model.activeTab === "nft"

    title: model ? model.title : ""

    Column {
        id: column
        width: parent.width
        topPadding: 16
        bottomPadding: 16
        spacing: 16

        WalletSendAccountField {
            width: parent.width
            networkName: root.model ? root.model.networkName : ""
            networkImage: root.model ? root.model.networkImage : ""
        }
        WalletTabs {
            objectName: "walletSendTabs"
            visible: root.model && root.model.showTabs
            width: parent.width
            current: root.model ? root.model.activeTab : "coins"
            onChangedTo: tab => root.model.setTab(tab)
        }
        Loader {
            width: parent.width
            sourceComponent: root.nftTab ? nftForm : tokenForm
        }
    }
    Component {
        id: tokenForm
        WalletSendEverToken { width: column.width; model: root.model; props: root.props }
    }
    Component {
        id: nftForm
        WalletSendEverNft { width: column.width; model: root.model; props: root.props }
    }
}
