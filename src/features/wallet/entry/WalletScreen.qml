import QtQuick
import Quelt.Core.Wm
import Quelt.Navigation.Routes

// The wallet tab: the onboarding while there is no current account. Import
// and Create open their flows' popups over it.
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
    RoutePlaceholder {
        anchors.fill: parent
        visible: root.hasAccount
        routeName: "wallet_screen"
    }
}
