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
        objectName: "walletHomeHolder"
        anchors.fill: parent
        active: root.hasAccount
        sourceComponent: Component { WalletHome { } }
    }
}
