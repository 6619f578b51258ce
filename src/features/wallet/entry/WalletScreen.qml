import QtQuick
import Quelt.Core.Wm
import Quelt.Features.Wallet.Home

// The wallet tab: the onboarding while there is no current account, the
// wallet home once there is one. Import and Create open their flows' popups
// over it; adding or creating a wallet switches to the home underneath, and
// disconnecting the wallet brings the onboarding back.
Item {
    id: root
    objectName: "walletScreen"

    readonly property QtObject model: provider.viewModel
    readonly property bool hasAccount: model ? model.hasAccount : false

    implicitWidth: 375
    implicitHeight: onboarding.implicitHeight

    ViewModelProvider { id: provider; name: "wallet_screen" }

    WalletOnboarding {
        id: onboarding
        anchors.fill: parent
        visible: !root.hasAccount
        venom: root.model ? root.model.venom : false
        onImportChosen: {
            const flow = root.model ? root.model.addFlow() : null
            if (flow)
                WalletEntry.showAdd(root, flow)
        }
        onCreateChosen: {
            const flow = root.model ? root.model.createFlow() : null
            if (flow)
                WalletEntry.showCreate(root, flow)
        }
    }
    Loader {
        id: homeHolder
        objectName: "walletHomeHolder"
        anchors.fill: parent
        active: root.hasAccount
        sourceComponent: Component { WalletHome { manage: manageLoader.item } }
    }
    // The home's add, export and disconnect flows. They live with the tab,
    // not with the home: removing the wallet swaps the home for the
    // onboarding while the removal still reports how it ended. Loaded by
    // address, as that module builds on this one.
    Loader {
        id: manageLoader
        objectName: "walletManageHolder"
        source: "qrc:/qt/qml/Quelt/Features/Wallet/Manage/WalletManageActions.qml"
        onLoaded: {
            item.availableChains = Qt.binding(() => homeHolder.item ? homeHolder.item.availableChains : ["ever"])
            item.chainDisconnected.connect(chain => {
                const home = homeHolder.item
                if (home && home.selectedChain === chain)
                    home.selectChain("ever")
            })
        }
    }
}
