import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The e-mail field: an address must appear in the text. A server refusal
// shows until the user's edits change what the checks say.
Kit.PrimaryTextField {
    id: root
    objectName: "signupEmail"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

    property var check: ({ empty: true, invalidFormat: true })
    property bool interacted: false
    property bool serverShown: false
    property string serverText: ""
    property int takenSerial: -1
    readonly property bool valid: !check.empty && !check.invalidFormat

    titleText: Texts.email
    maxLines: 1
    isEnable: !processing
    textInputAction: Qt.EnterKeyGo
    errorText: {
        if (!interacted && !serverShown)
            return undefined
        if (check.empty)
            return Texts.validation_error_required
        if (check.invalidFormat)
            return Texts.signup_password_email_format_error
        return serverShown ? serverText : undefined
    }

    function focusField() { forceFocus() }

    function recompute() {
        const fresh = viewModel ? viewModel.checkEmail(text) : check
        if (fresh.empty !== check.empty || fresh.invalidFormat !== check.invalidFormat) {
            check = fresh
            serverShown = false
        }
    }

    function takeServerError() {
        if (!viewModel || viewModel.errorSerial === takenSerial)
            return
        takenSerial = viewModel.errorSerial
        serverText = viewModel.emailErrorText
        serverShown = serverText.length > 0
    }

    Component.onCompleted: {
        if (viewModel && viewModel.email.length > 0)
            text = viewModel.email
        check = viewModel ? viewModel.checkEmail(text) : check
        takenSerial = -1
        takeServerError()
    }
    Connections {
        target: root.viewModel
        function onChanged() {
            if (root.viewModel.processing)
                root.serverShown = false
            root.takeServerError()
        }
    }
    onChanged: {
        interacted = true
        recompute()
    }
    onHasFocusChanged: if (!hasFocus && interacted) recompute()
    onSubmit: {
        interacted = true
        recompute()
    }
}
