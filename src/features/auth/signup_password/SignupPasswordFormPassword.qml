import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The password typed twice. Valid when both are filled and equal; there is
// no rule on length or characters.
Column {
    id: root
    objectName: "signupPasswordFields"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

    readonly property string password: first.text
    readonly property bool valid: first.text.length > 0 && first.text === repeat.text
    readonly property bool mismatch: first.text.length > 0 && repeat.text.length > 0 && first.text !== repeat.text
    property bool firstTouched: false
    property bool repeatTouched: false
    property bool firstFocused: false
    property bool repeatFocused: false

    signal next()

    spacing: 16

    function focusFirst() { first.forceFocus() }

    Component.onCompleted: {
        if (viewModel && viewModel.password.length > 0) {
            first.text = viewModel.password
            repeat.text = viewModel.password
        }
    }
    // The typed password leaves memory with the page.
    Component.onDestruction: {
        first.text = ""
        repeat.text = ""
    }

    Kit.PasswordTextField {
        id: first
        objectName: "signupPassword"
        width: root.width
        titleText: Texts.password
        isEnable: !root.processing
        textInputAction: Qt.EnterKeyGo
        errorText: root.firstTouched && first.text.length === 0 ? Texts.validation_error_required
                   : root.repeatFocused && root.mismatch ? Texts.create_password_dont_math_error : undefined
        onChanged: root.firstTouched = true
        onHasFocusChanged: {
            if (hasFocus)
                root.firstFocused = true
            else if (root.firstFocused)
                root.firstTouched = true
        }
        onSubmit: repeat.forceFocus()
    }
    Kit.PasswordTextField {
        id: repeat
        objectName: "signupPasswordRepeat"
        width: root.width
        titleText: Texts.signup_password_repeat
        isEnable: !root.processing
        textInputAction: Qt.EnterKeyGo
        errorText: root.repeatTouched && repeat.text.length === 0 ? Texts.validation_error_required
                   : root.repeatFocused && root.mismatch ? Texts.create_password_dont_math_error : undefined
        onChanged: root.repeatTouched = true
        onHasFocusChanged: {
            if (hasFocus)
                root.repeatFocused = true
            else if (root.repeatFocused)
                root.repeatTouched = true
        }
        onSubmit: if (root.valid) root.next()
    }
}
