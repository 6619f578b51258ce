import QtQuick

// The popup page of a coin transfer: one screen for each state of the flow,
// as the page model's `screen` names it ("form", "select", "details",
// "process", "success"). The flow gives its own form, token list and
// details; the progress and success screens are the shared ones. The page
// model comes from the opener, which keeps it until its session is
// released; the session closes the page 500 ms after a success.
Item {
    id: root

    property QtObject model: null
    property Component formScreen
    property Component selectScreen
    property Component detailsScreen

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    WalletSendSessionBinding { session: root.model ? root.model.session : null }

    Loader {
        id: loader
        objectName: "walletSendScreen"
        anchors.fill: parent
        sourceComponent: {
            if (!root.model)
                return null
            switch (root.model.screen) {
            case "select": return root.selectScreen
            case "details": return root.detailsScreen
            case "process": return processScreen
            case "success": return successScreen
            default: return root.formScreen
            }
        }
    }

    Component { id: processScreen; WalletSendProcessScreen {} }
    Component { id: successScreen; WalletSendSuccessScreen {} }
}
