import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui

// "Connect your wallet": the wallet picture, the reason and "Connect",
// which closes the alert and opens the wallet.
Column {
    id: root
    objectName: "alertNoWallet"
    spacing: 0

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        height: 56
        sourceSize: Qt.size(56, 56)
        source: "qrc:/qt/qml/Quelt/Core/Error/wallet.svg"
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "alertNoWalletText"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.bots_no_wallet_alert
        textFormat: Text.PlainText
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot129
    }
    Item { width: 1; height: 24 }
    Ui.ButtonPrimary {
        objectName: "alertNoWalletConnect"
        width: root.width
        title: Texts.connect
        onPressed: {
            const facade = AppNavigation.of(root)
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop()
            if (facade)
                facade.pushNamed("wallet_screen")
        }
    }
}
