import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui

// The sign-out confirmation: closes its sheet with true to sign out, or with
// false after opening the recovery-key screen.
Column {
    id: root

    objectName: "logoutAlert"
    width: parent ? parent.width : implicitWidth
    spacing: 0

    Text {
        width: root.width
        text: Texts.logout_alert_title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.texts.headlineMedium.font
        color: Theme.texts.headlineMedium.color
    }
    Item { width: 1; height: 8 }
    Text {
        width: root.width
        text: Texts.logout_alert_description
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }
    Item { width: 1; height: 24 }
    Ui.ButtonPrimary {
        objectName: "logoutManageKey"
        width: root.width
        title: Texts.logout_alert_key_management_action
        onPressed: {
            const navigator = AppNavigation.of(root)
            root.closeSheet(false)
            if (navigator)
                navigator.pushNamed("secure_screen")
        }
    }
    Item { width: 1; height: 8 }
    Ui.ButtonSecondaryAttention {
        objectName: "logoutSubmit"
        width: root.width
        title: Texts.logout_alert_submit_action
        onPressed: root.closeSheet(true)
    }

    function closeSheet(result) {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop(result)
    }
}
