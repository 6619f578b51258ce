import QtQuick
import Quelt.Core.Wm

// The wallet-password request's content: biometric unlock when it is on,
// available and there is a current account (decided once, when shown), else
// the password field. `done` carries the password.
Item {
    id: root
    objectName: "walletAuthRequest"

    property string usePasswordTitle
    property bool isPopup: false
    readonly property QtObject model: provider.viewModel
    readonly property bool useBiometry: model ? model.useBiometry : false

    signal done(string password)

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    ViewModelProvider { id: provider; name: "wallet_auth_request" }
    Component.onCompleted: if (model) model.start()

    Connections {
        target: root.model
        function onUnlocked(password) { root.done(password) }
    }

    Loader {
        id: loader
        width: root.width
        focus: true
        sourceComponent: root.useBiometry ? biometryView : passwordView
    }
    Component {
        id: biometryView
        WalletAuthBiometry { width: root.width; model: root.model; isPopup: root.isPopup }
    }
    Component {
        id: passwordView
        WalletAuthPassword {
            width: root.width
            usePasswordTitle: root.usePasswordTitle
            isPopup: root.isPopup
            onConfirmed: password => root.done(password)
        }
    }
}
