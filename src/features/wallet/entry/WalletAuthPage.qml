import QtQuick
import Quelt.Navigation as Nav
import Quelt.Ui.Popups

// The page of a wallet-password request: a bottom sheet's content, or a
// desktop popup with an empty title. It closes its route with the password;
// closing it any other way gives nothing.
FocusScope {
    id: root
    objectName: "walletAuthPage"

    property bool isPopup: false
    property string usePasswordTitle

    implicitHeight: form.item ? form.item.implicitHeight : 0

    function close(result) {
        const route = Nav.Navigation.routeOf(root)
        if (route)
            route.close(result)
    }

    Loader {
        id: form
        anchors.fill: parent
        focus: true
        sourceComponent: root.isPopup ? popupForm : sheetForm
    }

    Component {
        id: sheetForm
        WalletAuthBottomSheet {
            id: sheet
            isPopup: false
            onCloseRequested: root.close(undefined)
            WalletAuthRequest {
                width: sheet.width - 48
                focus: true
                usePasswordTitle: root.usePasswordTitle
                onDone: password => root.close(password)
            }
        }
    }
    Component {
        id: popupForm
        DesktopPopup {
            id: popup
            readonly property var closeAction: ({ icon: 0xE878, objectName: "popupClose",
                                                  onPressed: () => root.close(undefined) })
            title: ""
            actions: [closeAction]
            fullScreenActions: [closeAction]
            WalletAuthBottomSheet {
                id: frame
                width: parent ? parent.width : 0
                isPopup: true
                WalletAuthRequest {
                    width: frame.width
                    focus: true
                    isPopup: true
                    usePasswordTitle: root.usePasswordTitle
                    onDone: password => root.close(password)
                }
            }
        }
    }
}
