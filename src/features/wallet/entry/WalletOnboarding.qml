import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// The wallet tab without a wallet: what the wallet is for (on Venom networks
// the Venom text), and the two ways to get one.
DesktopPopup {
    id: root
    objectName: "walletOnboarding"

    // The current network is a Venom one.
    property bool venom: false

    signal importChosen()
    signal createChosen()

    title: Texts.main_menu_wallet
    padding: ({left: 16, top: wide ? headerHeight : 0, right: 16, bottom: 16})

    Column {
        width: parent ? parent.width : 0
        spacing: 0
        Item {
            objectName: "walletOnboardingAppBar"
            width: parent.width
            height: 48
            Kit.InkResponse {
                objectName: "walletOnboardingBack"
                width: 48
                height: 48
                accessibleName: qsTr("Back")
                onTapped: {
                    // Back through the application's navigator; outside a
                    // signed-in scope, this page's own route closes.
                    const facade = AppNavigation.of(root)
                    if (facade) {
                        facade.pop()
                        return
                    }
                    const route = Nav.Navigation.routeOf(root)
                    if (route)
                        route.close()
                }
                QueltIcon {
                    anchors.centerIn: parent
                    family: "QueltIcons24"
                    codePoint: 59501
                    size: 24
                    color: Theme.colors.slot119
                }
            }
            // The wide popup's own header already reads the title.
            Text {
                objectName: "walletOnboardingTitle"
                visible: !root.wide
                anchors.centerIn: parent
                text: Texts.main_menu_wallet
                textFormat: Text.PlainText
                font: Theme.texts.titleMedium.font
                color: Theme.texts.titleMedium.color
            }
        }
        Item { width: 1; height: 24 }
        QueltIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            family: "AppIcons24"
            codePoint: 59806
            size: 96
            color: Theme.primary
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "walletOnboardingDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.venom ? Texts.wallet_onboarding_title_venom : Texts.wallet_onboarding_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
        Item { width: 1; height: 24 }
        Kit.ButtonPrimary {
            objectName: "walletOnboardingImport"
            width: parent.width
            title: Texts.wallet_onboarding_button_add
            onPressed: root.importChosen()
        }
        Item { width: 1; height: 8 }
        Kit.ButtonSecondary {
            objectName: "walletOnboardingCreate"
            width: parent.width
            title: Texts.wallet_onboarding_button_create
            onPressed: root.createChosen()
        }
    }
}
