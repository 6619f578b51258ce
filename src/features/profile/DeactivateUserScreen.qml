import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Features.Profile

// "Delete Account": the farewell text and the destructive button, which asks
// for the password; while the deactivation runs the loading overlay covers
// the page, and a refusal is told in a snack bar with the page staying.
ProfileInnerPage {
    id: root
    objectName: "deactivateUserScreen"

    property ProfileScreenModel screenModel: null
    property Item host: null
    property DeactivateUserModel model: null
    readonly property bool running: model !== null && model.running
    property bool overlayShown: false

    title: Texts.delete_user_account

    Component.onCompleted: {
        if (screenModel)
            model = screenModel.makeDeactivateUserModel(root)
    }
    Component.onDestruction: if (overlayShown) Ui.AppLoadingOverlay.hide()

    onRunningChanged: {
        if (running) {
            overlayShown = true
            Ui.AppLoadingOverlay.show(root, "", "")
        } else if (overlayShown) {
            overlayShown = false
            Ui.AppLoadingOverlay.hide()
        }
    }

    Connections {
        target: root.model
        function onFailed(text) { Popups.showSnackBar(root, text) }
    }

    function askPassword() {
        if (!host || running)
            return
        const route = host.openInner(passwordSheet)
        if (route)
            route.then(password => { if (typeof password === "string" && root.model) root.model.deactivate(password) })
    }

    Text {
        objectName: "deactivateUserDescription"
        width: parent ? parent.width : 0
        text: Texts.deactivate_user_description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.bodyLarge.font
        color: Theme.texts.bodyLarge.color
    }
    Ui.ButtonPrimaryFillAttention {
        objectName: "deactivateUserButton"
        width: parent ? parent.width : 0
        title: Texts.delete_user_account
        onPressed: root.askPassword()
    }

    Component {
        id: passwordSheet
        DesktopPopupScaffold {
            id: sheet
            objectName: "deactivateUserPassword"
            function answer(value) {
                const navigator = Nav.Navigation.of(sheet)
                if (navigator)
                    navigator.pop(value)
            }
            Column {
                x: 16
                y: 56
                width: sheet.width - 32
                spacing: 16
                Text {
                    width: parent.width
                    text: Texts.encryption_enter_password
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.texts.bodyLarge.font
                    color: Theme.texts.bodyLarge.color
                }
                Ui.PasswordTextField {
                    id: field
                    objectName: "deactivateUserPasswordField"
                    width: parent.width
                    titleText: Texts.password
                    textInputAction: Qt.EnterKeyGo
                    onSubmit: sheet.answer(field.text)
                }
                Ui.ButtonPrimary {
                    objectName: "deactivateUserPasswordNext"
                    width: parent.width
                    title: Texts.next
                    onPressed: sheet.answer(field.text)
                }
            }
            Ui.InkResponse {
                objectName: "deactivateUserPasswordClose"
                x: sheet.width - 48
                y: 8
                width: 40
                height: 40
                circular: true
                onTapped: sheet.answer(null)
                QueltIcon { anchors.centerIn: parent; family: "QueltIcons24"; codePoint: 0xE878; size: 24; color: Theme.colors.slot115 }
            }
            Component.onDestruction: field.text = ""
        }
    }
}
