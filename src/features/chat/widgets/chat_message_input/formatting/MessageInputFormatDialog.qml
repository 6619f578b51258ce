import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Ui as Ui

// The small dialog that asks for a text (a link's address): the sheet closes
// with the accepted text, or with nothing when dismissed. `normalize` turns
// the entered text into the one to accept, or into "" to refuse it (the
// submit button stays disabled); without it the trimmed text is accepted.
Column {
    id: dialog

    objectName: "messageInputFormatDialog"

    property string title
    property string hint
    property string submitTitle
    property var normalize: null

    property bool hasText: false
    property var value: undefined
    readonly property string accepted: {
        const entered = value === undefined ? "" : value
        if (normalize)
            return normalize(entered)
        return entered.trim()
    }

    width: parent ? parent.width : implicitWidth
    spacing: 12

    // The sheet is put on screen after the dialog is built.
    Component.onCompleted: Qt.callLater(() => field.forceFocus())

    Text {
        width: dialog.width
        text: dialog.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.texts.headlineMedium.font
        color: Theme.texts.headlineMedium.color
    }

    Ui.PrimaryTextField {
        id: field
        objectName: "messageInputFormatDialogField"
        width: dialog.width
        titleText: dialog.hint
        isAutofocus: true
        maxLines: 1
        suffixIcon: dialog.hasText ? cleanButton : null
        onChanged: newText => {
            dialog.hasText = newText.length > 0
            dialog.value = newText
        }
    }

    Component {
        id: cleanButton
        Ui.ButtonTextFieldClean {
            objectName: "messageInputFormatDialogClean"
            onPressed: field.text = ""
        }
    }

    Ui.ButtonPrimary {
        objectName: "messageInputFormatDialogSubmit"
        width: dialog.width
        title: dialog.submitTitle
        isDisabled: dialog.accepted.length === 0
        onPressed: {
            const navigator = Nav.Navigation.of(dialog)
            if (navigator)
                navigator.pop(dialog.accepted)
        }
    }

    // Clearing through the button does not pass through the field's edit
    // path, so follow the field's text as well.
    Connections {
        target: field
        function onTextChanged() {
            dialog.hasText = field.text.length > 0
            dialog.value = field.text
        }
    }
}
