import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The fields of the first registration page, in the order user name,
// password, e-mail, terms. Which fields exist is decided once, when the
// form is created.
Column {
    id: root
    objectName: "signupPasswordForm"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

    property bool hasEmail: false
    property bool hasTerms: false

    readonly property string username: usernameField.text
    readonly property string password: passwordField.password
    readonly property string email: emailLoader.item ? emailLoader.item.text : ""
    readonly property bool termsChecked: termsLoader.item ? termsLoader.item.checked : false
    readonly property bool valid: usernameField.valid && passwordField.valid
                                  && (!hasEmail || (emailLoader.item && emailLoader.item.valid))
                                  && (!hasTerms || termsChecked)

    // Enter in the last field: the page submits when its button is enabled.
    signal done()

    spacing: 16

    Component.onCompleted: {
        hasEmail = viewModel ? viewModel.hasEmailField : false
        hasTerms = viewModel ? viewModel.hasTermsField : false
    }

    SignupPasswordFormUsername {
        id: usernameField
        width: root.width
        viewModel: root.viewModel
        onNext: passwordField.focusFirst()
    }
    SignupPasswordFormPassword {
        id: passwordField
        width: root.width
        viewModel: root.viewModel
        onNext: emailLoader.item ? emailLoader.item.focusField() : root.done()
    }
    Loader {
        id: emailLoader
        width: root.width
        active: root.hasEmail
        visible: active
        sourceComponent: SignupPasswordFormEmail {
            width: emailLoader.width
            viewModel: root.viewModel
            onSubmit: if (valid) root.done()
        }
    }
    Loader {
        id: termsLoader
        width: root.width
        active: root.hasTerms
        visible: active
        sourceComponent: SignupPasswordFormTerms { width: termsLoader.width; viewModel: root.viewModel }
    }
}
