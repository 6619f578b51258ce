import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// Typing the wallet password: Enter and Confirm both give the field's text,
// an empty one included. The text goes from the field when the view goes.
Column {
    id: root
    objectName: "walletAuthPassword"

    property string usePasswordTitle
    property bool isPopup: false

    signal confirmed(string password)

    spacing: 8

    Component.onDestruction: passwordField.text = ""

    Text {
        objectName: "walletAuthPasswordTitle"
        width: root.width
        text: root.usePasswordTitle.length > 0 ? root.usePasswordTitle : Texts.wallet_biometry_use_password
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.texts.headlineMedium.font
        color: Theme.texts.headlineMedium.color
    }
    Kit.PasswordTextField {
        id: passwordField
        objectName: "walletAuthPasswordField"
        width: root.width
        titleText: Texts.password
        isAutofocus: true
        textInputAction: Qt.EnterKeyGo
        onSubmit: root.confirmed(passwordField.text)
    }
    Kit.ButtonPrimary {
        objectName: "walletAuthConfirm"
        width: root.width
        title: Texts.confirm
        onPressed: root.confirmed(passwordField.text)
    }
}
