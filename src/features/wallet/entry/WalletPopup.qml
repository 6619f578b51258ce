import QtQuick
import Quelt.Navigation as Nav
import Quelt.Ui.Popups

// The popup frame of the wallet's send screens: a title, the body, and a
// back control that runs `backAction` or, without one, closes this page.
DesktopPopup {
    id: root
    objectName: "walletPopup"

    property var onBack: null

    backAction: () => {
        if (typeof root.onBack === "function") {
            root.onBack()
            return
        }
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop()
    }
}
