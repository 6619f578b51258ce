import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The user-name and password form of the password login.
Column {
    id: root
    objectName: "loginPasswordCredentials"

    property bool isProcess: false
    property bool isUserNotFound: false
    // The server being signed in to, named under the title.
    property string serverName

    property bool isValid: false
    property bool usernameRequired: false
    property bool passwordRequired: false
    property bool userNotFound: false

    // The user name trimmed, the password as typed.
    signal submitted(string userName, string password)

    readonly property string requiredText: "Required field"
    readonly property string notFoundText: "Invalid username or password"

    onIsUserNotFoundChanged: userNotFound = isUserNotFound
    onIsProcessChanged: userNotFound = isUserNotFound

    function revalidate() {
        isValid = passwordField.text.length > 0 && userField.text.trim().length > 0
    }

    function focusFirst() { userField.forceFocus() }
    function submit() {
        const trimmed = userField.text.trim()
        userField.text = trimmed
        revalidate()
        if (!isValid || isProcess)
            return
        root.submitted(trimmed, passwordField.text)
    }

    spacing: 0

    Text {
        objectName: "loginTitle"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.login_title
        font: Theme.texts.headlineLarge.font
        color: Theme.texts.headlineLarge.color
        textFormat: Text.PlainText
    }
    Item { width: 1; height: 12 }
    Text {
        objectName: "loginServerName"
        visible: root.serverName.length > 0
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.server + ": " + root.serverName
        font: Theme.texts.bodyLarge.font
        color: Theme.colors.slot131
        textFormat: Text.PlainText
    }
    Item { width: 1; height: 20 }
    Kit.PrimaryTextField {
        id: userField
        objectName: "loginUserName"
        width: root.width
        titleText: Texts.username
        isAutofocus: true
        isEnable: !root.isProcess
        textInputAction: Qt.EnterKeyGo
        prefixIcon: Component {
            Text {
                leftPadding: 12
                text: "@"
                font: Theme.texts.bodyLarge.font
                color: Theme.texts.bodyLarge.color
            }
        }
        validator: value => value.trim().length === 0 ? Texts.create_password_empty_error : null
        errorText: root.usernameRequired ? root.requiredText : root.userNotFound ? root.notFoundText : undefined
        onChanged: {
            root.userNotFound = false
            root.usernameRequired = false
            root.revalidate()
        }
        onSubmit: {
            if (userField.text.trim().length === 0)
                root.usernameRequired = true
            passwordField.forceFocus()
        }
    }
    Item { width: 1; height: 16 }
    Kit.PasswordTextField {
        id: passwordField
        objectName: "loginPassword"
        width: root.width
        titleText: Texts.password
        isEnable: !root.isProcess
        textInputAction: Qt.EnterKeyGo
        validator: value => value.length === 0 ? Texts.create_password_empty_error : null
        errorText: root.passwordRequired ? root.requiredText : root.userNotFound ? root.notFoundText : undefined
        onChanged: {
            root.userNotFound = false
            root.passwordRequired = false
            root.revalidate()
        }
        onSubmit: {
            if (passwordField.text.length === 0)
                root.passwordRequired = true
            else if (root.isValid)
                root.submit()
        }
    }
    Item { width: 1; height: 32 }
    Kit.ButtonPrimary {
        objectName: "loginAction"
        width: root.width
        title: Texts.login_action
        isDisabled: root.isProcess || !root.isValid
        onPressed: root.submit()
    }
}
