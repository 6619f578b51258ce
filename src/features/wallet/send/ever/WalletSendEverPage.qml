import QtQuick
import Quelt.Features.Wallet.Send

// The send popup of an Everscale/Venom account: the screen of the flow's
// current state. Closing it never stops a transfer being sent; the result
// reaches the opener through the model's session.
Item {
    id: root
    objectName: "walletSendEverPage"

    // A WalletSendEverPageModel.
    property var model: null
    readonly property string screen: model ? model.screen : ""

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    WalletSendSessionBinding { session: root.model ? root.model.session : null }

    // Each step of the flow replaces the screen: a form rebuilt after a
    // refused preparation starts from what the flow carried back, its
    // failure shown again.
    Connections {
        target: root.model
        function onScreenChanged() {
            loader.active = false
            loader.active = true
        }
    }
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.screen === "init" ? initScreen
                       : root.screen === "selectToken" ? selectTokenScreen
                       : root.screen === "selectNftCollection" ? collectionsScreen
                       : root.screen === "selectNft" ? collectionScreen
                       : root.screen === "details" ? detailsScreen
                       : root.screen === "nftDetails" ? nftDetailsScreen
                       : root.screen === "process" ? processScreen
                       : root.screen === "success" ? successScreen
                       : root.screen === "error" ? errorScreen : null
    }
    Component { id: initScreen; WalletSendEverInitScreen { model: root.model } }
    Component { id: selectTokenScreen; WalletSendEverSelectTokenScreen { model: root.model } }
    Component { id: collectionsScreen; WalletSendEverSelectNftCollectionsScreen { model: root.model } }
    Component { id: collectionScreen; WalletSendEverSelectNftCollectionItemScreen { model: root.model } }
    Component { id: detailsScreen; WalletSendEverDetailsScreen { model: root.model } }
    Component { id: nftDetailsScreen; WalletSendEverNftDetailsScreen { model: root.model } }
    Component { id: processScreen; WalletSendProcessScreen {} }
    Component { id: successScreen; WalletSendSuccessScreen {} }
    Component {
        id: errorScreen
        WalletSendErrorScreen { description: root.model && root.model.props.description ? root.model.props.description : "" }
    }
}
