import QtQuick
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui.Popups

// The popup page of the import or the create flow ("Import" / "Create"); it
// closes when the flow succeeds or the user closes it.
DesktopPopup {
    id: root
    objectName: kind === "add" ? "walletAddPage" : "walletCreatePage"

    property QtObject flow: null
    property string kind: "add"
    property var stepViews: ({})

    // Closes this page wherever it was pushed (the kit's close button pops
    // the window's navigator, which is not always the one holding it).
    readonly property var closeAction: ({ icon: 0xE878, objectName: "popupClose", onPressed: () => root.close() })

    function close() {
        const route = Nav.Navigation.routeOf(root)
        if (route)
            route.close()
    }

    title: kind === "add" ? Texts.wallet_add_title : Texts.wallet_create_title
    actions: [closeAction]
    fullScreenActions: [closeAction]
    smallTitle: true
    centerTitle: true

    WalletEntryFlowView {
        width: parent ? parent.width : 0
        height: 560
        flow: root.flow
        kind: root.kind
        stepViews: root.stepViews
        focus: true
        onFinished: root.close()
    }
}
