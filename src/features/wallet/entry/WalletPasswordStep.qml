import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The password step of the import and create flows: one password field
// checked by the flow. "Continue" submits only once the field was edited;
// Enter does the same, or submits at once when `enterAlwaysSubmits`. The
// password goes from the field when the step closes.
Item {
    id: root

    // The words the password is submitted with.
    property var seed: []
    property bool loading: false
    property bool invalid: false
    property bool limitExceeded: false
    property bool enterAlwaysSubmits: false
    property bool formValid: false
    readonly property alias field: passwordField

    signal submitted(var seed, string password)

    implicitHeight: column.implicitHeight + 16

    function submit(fromEnter) {
        if (loading)
            return
        if (!formValid && !(fromEnter && enterAlwaysSubmits))
            return
        root.submitted(root.seed, passwordField.text)
    }

    Component.onDestruction: passwordField.text = ""

    Column {
        id: column
        width: root.width
        spacing: 0
        Text {
            width: parent.width
            text: Texts.wallet_add_password_title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.headlineMedium.font
            color: Theme.texts.headlineMedium.color
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            text: Texts.wallet_add_password_description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
        Item { width: 1; height: 16 }
        Kit.PasswordTextField {
            id: passwordField
            objectName: "walletPasswordField"
            width: parent.width
            titleText: Texts.password
            isAutofocus: true
            textInputAction: Qt.EnterKeyGo
            errorText: !root.invalid ? undefined
                       : root.limitExceeded ? Texts.wallet_add_error_check_password_limit_exceeded
                                            : Texts.wallet_add_error_invalid_password
            onChanged: root.formValid = true
            onSubmit: root.submit(true)
        }
        Item { width: 1; height: 16 }
        Kit.ButtonPrimary {
            objectName: "walletPasswordContinue"
            width: parent.width
            title: Texts.continue_word
            isDisabled: root.loading
            onPressed: root.submit(false)
        }
    }

    Kit.CircularProgress {
        objectName: "walletPasswordSpinner"
        visible: root.loading
        anchors.centerIn: parent
        size: 40
        color: Theme.primary
    }
}
