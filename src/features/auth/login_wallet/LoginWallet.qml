import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups

// Sign-in with the wallet's twelve words, then a new password.
Rectangle {
    id: root
    objectName: "loginWalletScreen"

    // A LoginWalletViewModel.
    property QtObject viewModel: null
    // The route's arguments: { server: <server address text> }.
    property var routeArguments: ({})

    readonly property string page: viewModel ? viewModel.page : "init"
    // The error text shared by both password fields.
    property string passwordError: ""

    color: Theme.colors.bgPage

    function messageFor(type, seconds) {
        switch (type) {
        case "invalidSeed": return Texts.login_wallet_error_invalid_seed
        // Said plainly: the server holds no login for these words.
        case "seedNotFound": return Texts.login_wallet_error_no_kept_login
        case "limitExceeded": return Texts.login_error_limit_exceeded(String(seconds))
        default: return Texts.login_error_unknown
        }
    }

    function start() {
        if (viewModel && routeArguments && routeArguments.server)
            viewModel.open(routeArguments.server)
    }
    onViewModelChanged: start()
    Component.onCompleted: start()

    Connections {
        target: root.viewModel
        function onSeedRefused(type, seconds) {
            Popups.showWarningAlert(root, { title: Texts.login_wallet_error, description: root.messageFor(type, seconds) })
        }
    }

    Kit.AppProcess {
        objectName: "loginWalletProcess"
        visible: root.page === "init" || root.page === "process" || root.page === "success" || root.page === "error"
        width: Math.min(336, root.width - 32)
        anchors.centerIn: parent
        status: root.page === "success" ? Kit.AppProcessStatus.Success
                : root.page === "error" ? Kit.AppProcessStatus.Error : Kit.AppProcessStatus.Process
        title: root.page === "success" ? Texts.login_success_title
               : root.page === "error" ? root.messageFor(root.viewModel.errorType, root.viewModel.limitSeconds)
               : root.page === "process" ? Texts.common_process_title : ""
        description: root.page === "success" ? Texts.login_success_description
                     : root.page === "process" ? Texts.common_process_description : ""
    }

    Item {
        objectName: "loginWalletSeedPage"
        anchors.fill: parent
        visible: root.page === "seed"

        Kit.FormAppBar { id: seedBar; width: parent.width; z: 1 }
        Column {
            width: Math.min(336, parent.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: seedBar.bottom
            anchors.topMargin: 24
            spacing: 16
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.login_wallet_enter_seed
                font: Theme.texts.headlineLarge.font
                color: Theme.texts.headlineLarge.color
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.login_wallet_enter_seed_description
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot131
                textFormat: Text.PlainText
            }
            Kit.PrimaryTextField {
                id: seedField
                objectName: "loginWalletSeedInput"
                width: parent.width
                minLines: 3
                isEnable: !(root.viewModel && root.viewModel.isProcessing)
                autocorrect: false
                enableSuggestions: false
                onSubmit: root.viewModel.submitSeed(seedField.text)
            }
            Kit.ButtonPrimary {
                objectName: "loginWalletContinue"
                width: parent.width
                title: Texts.continue_word
                isDisabled: root.viewModel ? root.viewModel.isProcessing : true
                onPressed: root.viewModel.submitSeed(seedField.text)
            }
            Kit.ButtonOutlinedSecondary {
                objectName: "loginWalletPaste"
                width: parent.width
                title: Texts.login_wallet_paste_seed
                onPressed: {
                    const phrase = root.viewModel.clipboardPhrase()
                    if (phrase.length > 0)
                        seedField.text = phrase
                }
            }
        }
        Kit.CircularProgress {
            visible: root.viewModel ? root.viewModel.isProcessing : false
            anchors.centerIn: parent
            size: 40
            color: Theme.primary
        }
    }

    Item {
        objectName: "loginWalletPasswordPage"
        anchors.fill: parent
        visible: root.page === "password"

        function checkMatch() {
            const a = passwordField.text.trim()
            const b = confirmField.text.trim()
            if (a.length > 0 && b.length > 0 && passwordField.text !== confirmField.text)
                root.passwordError = "Passwords don't match"
            else if (root.passwordError.length > 0)
                root.passwordError = ""
        }
        function submit() {
            const key = root.viewModel.submitPassword(passwordField.text, confirmField.text)
            root.passwordError = key.length > 0 ? Texts[key] : ""
        }

        Kit.FormAppBar { id: passwordBar; width: parent.width; z: 1 }
        Column {
            id: passwordColumn
            width: Math.min(336, parent.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: passwordBar.bottom
            anchors.topMargin: 24
            spacing: 16
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.login_wallet_password_set
                font: Theme.texts.headlineLarge.font
                color: Theme.texts.headlineLarge.color
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.login_wallet_password_description
                font: Theme.texts.bodyLarge.font
                color: Theme.colors.slot131
                textFormat: Text.PlainText
            }
            Kit.PasswordTextField {
                id: passwordField
                objectName: "loginWalletPassword"
                width: parent.width
                titleText: Texts.password
                isAutofocus: true
                errorText: root.passwordError.length > 0 ? root.passwordError : undefined
                onChanged: passwordColumn.parent.checkMatch()
                onSubmit: confirmField.forceFocus()
            }
            Kit.PasswordTextField {
                id: confirmField
                objectName: "loginWalletConfirm"
                width: parent.width
                titleText: Texts.confirm
                errorText: root.passwordError.length > 0 ? root.passwordError : undefined
                onChanged: passwordColumn.parent.checkMatch()
                onSubmit: passwordColumn.parent.submit()
            }
            Kit.ButtonPrimary {
                objectName: "loginWalletNext"
                width: parent.width
                title: Texts.next
                onPressed: passwordColumn.parent.submit()
            }
        }
    }
}
