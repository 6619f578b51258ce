import QtQuick
import Quelt.Navigation as Nav
import Quelt.Ui.Popups

// The page of a disconnect dialog: a popup with an empty title and the
// dialog of `chain` ("ever", "ethereum" or "tron"). Confirming closes the
// page with true; the Everscale/Venom dialog's export stays on this page.
DesktopPopup {
    id: root
    objectName: "walletRemoveAlert"

    property string chain
    property var onExport: null

    title: ""
    showClose: true
    padding: ({ left: 12, top: headerHeight, right: 12, bottom: 16 })

    function close(result) {
        const route = Nav.Navigation.routeOf(root)
        if (route && !route.completed)
            route.close(result)
    }

    Loader {
        width: parent ? parent.width : 0
        sourceComponent: root.chain === "ever" ? ever : root.chain === "tron" ? tron : ethereum
    }
    Component {
        id: ever
        WalletRemoveEver {
            onExportRequested: if (typeof root.onExport === "function") root.onExport()
            onConfirmed: root.close(true)
        }
    }
    Component {
        id: ethereum
        WalletRemoveEthereum { onConfirmed: root.close(true) }
    }
    Component {
        id: tron
        WalletRemoveTron { onConfirmed: root.close(true) }
    }
}
