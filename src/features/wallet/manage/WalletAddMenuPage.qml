import QtQuick
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups

// The chain menu's page, titled "Select a network"; it closes with the chain
// chosen, or with nothing.
DesktopPopup {
    id: root
    objectName: "walletAddMenuPage"

    property var offered: []

    title: Texts.wallet_send_choose_account_title
    showClose: true
    padding: ({ left: 12, top: headerHeight, right: 12, bottom: 16 })

    WalletAddMenu {
        width: parent ? parent.width : 0
        offered: root.offered
        onChosen: chain => {
            const route = Nav.Navigation.routeOf(root)
            if (route && !route.completed)
                route.close(chain.length > 0 ? chain : undefined)
        }
    }
}
