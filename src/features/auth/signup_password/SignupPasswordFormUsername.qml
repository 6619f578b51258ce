import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit

// The user-name field: "@" in front, at most 255 characters minus the
// server title's, only the characters a user id allows. A server refusal
// shows until the user's edits change what the checks say.
Kit.PrimaryTextField {
    id: root
    objectName: "signupUsername"

    property QtObject viewModel: null
    readonly property bool processing: viewModel ? viewModel.processing : false

    property var check: ({ empty: true, tooLong: false, invalid: false })
    property bool interacted: false
    property bool serverShown: false
    property string serverText: ""
    property int takenSerial: -1
    readonly property bool valid: !check.empty && !check.tooLong && !check.invalid

    signal next()

    titleText: Texts.username
    maxLines: 1
    isAutofocus: true
    isEnable: !processing
    textInputAction: Qt.EnterKeyGo
    prefixIcon: Component {
        Text {
            leftPadding: 12
            text: "@"
            font: Theme.texts.bodyLarge.font
            color: Theme.texts.bodyLarge.color
        }
    }
    errorText: {
        if (!interacted && !serverShown)
            return undefined
        if (check.empty)
            return interacted ? Texts.validation_error_required : undefined
        if (check.tooLong)
            return Texts.username_too_long_error(String(viewModel ? viewModel.usernameMaxLength : 255))
        if (check.invalid)
            return Texts.username_invalid_format_error
        return serverShown ? serverText : undefined
    }

    function recompute() {
        const fresh = viewModel ? viewModel.checkUsername(text) : check
        if (fresh.empty !== check.empty || fresh.tooLong !== check.tooLong || fresh.invalid !== check.invalid) {
            check = fresh
            serverShown = false
        }
    }

    function takeServerError() {
        if (!viewModel || viewModel.errorSerial === takenSerial)
            return
        takenSerial = viewModel.errorSerial
        const kind = viewModel.usernameErrorKind
        if (kind === "") {
            serverShown = false
            return
        }
        serverText = kind === "invalid" ? Texts.username_invalid_format_error
                   : kind === "taken" ? Texts.username_taken_error
                   : (viewModel.usernameErrorText || Texts.common_error_title)
        serverShown = true
    }

    Component.onCompleted: {
        if (viewModel && viewModel.username.length > 0)
            text = viewModel.username
        check = viewModel ? viewModel.checkUsername(text) : check
        takenSerial = viewModel ? viewModel.errorSerial : -1
        if (viewModel && viewModel.usernameErrorKind !== "") {
            takenSerial = -1
            takeServerError()
        }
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
        if (valid)
            root.next()
    }
}
