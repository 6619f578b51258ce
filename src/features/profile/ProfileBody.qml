import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Core.Localization
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// The entries under the header: the identifier rows, the wallet entry, the
// settings group, the system-messages switch, Delete Account and About.
Column {
    id: root
    objectName: "profileBody"

    property ProfileViewModel vm: null
    property Item host: null

    spacing: 16

    ProfileBodyInfo {
        width: parent.width
        vm: root.vm
        host: root.host
    }

    PropertiesContainer {
        objectName: "profileWalletGroup"
        width: parent.width
        visible: root.vm !== null && root.vm.walletEnabled
        PropertyActionItem {
            objectName: "profileWallet"
            title: Texts.main_menu_wallet
            icon: 0xE99E
            onPressedAction: () => { if (root.host) root.host.openWallet() }
        }
    }

    PropertiesContainer {
        objectName: "profileSettingsGroup"
        width: parent.width
        PropertyActionItem {
            objectName: "profileBlockedUsers"
            title: Texts.settings_blocked_users
            icon: 0xE873
            iconFamily: "QueltIcons24"
            counter: root.host ? root.host.blockedCount : 0
            onPressedAction: () => { if (root.host) root.host.openBlockedUsers() }
        }
        PropertyActionItem {
            objectName: "profileConfidentiality"
            title: Texts.confidentiality
            icon: 0xE923
            onPressedAction: () => { if (root.host) root.host.openConfidentiality() }
        }
        PropertyActionItem {
            objectName: "profileTheme"
            title: Texts.theme_mode
            icon: Theme.mode === ThemeMode.Dark ? 0xE982 : Theme.mode === ThemeMode.Light ? 0xE983 : 0xE975
            onPressedAction: () => { if (root.host) root.host.openTheme() }
        }
        PropertyActionItem {
            objectName: "profileLocale"
            title: Texts.language
            icon: 0xE933
            trailing: Component {
                Text {
                    objectName: "profileLocaleTitle"
                    text: AppLocalize.currentLocaleTitle
                    textFormat: Text.PlainText
                    font: Theme.texts.bodyLarge.font
                    color: Theme.colors.slot131
                }
            }
            onPressedAction: () => { if (root.host) root.host.openLocale() }
        }
        PropertyActionItem {
            objectName: "profileExperimental"
            title: Texts.profile_experimental_features
            icon: 0xE970
            onPressedAction: () => { if (root.host) root.host.openExperimental() }
        }
        PropertyActionItem {
            objectName: "profileNotifications"
            title: Texts.profile_settings_notifications
            icon: 0xE872
            iconFamily: "QueltIcons24"
            onPressedAction: () => { if (root.host) root.host.openNotifications() }
        }
    }

    PropertiesContainer {
        objectName: "profileSystemGroup"
        width: parent.width
        PropertyActionItem {
            objectName: "profileSystemMessages"
            title: Texts.profile_show_system_messages
            trailing: Component {
                Ui.AppSwitch {
                    objectName: "profileSystemMessagesSwitch"
                    value: root.vm ? root.vm.showSystemEvents : false
                    accessibleName: Texts.profile_show_system_messages
                    onChanged: v => { if (root.vm) root.vm.setShowSystemEvents(v) }
                }
            }
        }
    }

    Ui.ButtonSecondaryAttention {
        objectName: "profileDeleteAccount"
        width: parent.width
        title: Texts.delete_user_account
        onPressed: if (root.host) root.host.openDeactivateUser()
    }
    Ui.ButtonOutlinedSecondary {
        objectName: "profileAbout"
        width: parent.width
        title: Texts.profile_about
        onPressed: if (root.host) root.host.openAbout()
    }
}
